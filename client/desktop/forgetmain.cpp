// `zelpho --forget-shortcuts`: a module of its own, so the program that
// forwards requests loads neither GIO nor any window code, and this loads
// no window code either.
#include "client/desktop/gnomesettings.h"

#include <cstdio>

extern "C" __attribute__((visibility("default"))) int zelpho_forget_shortcuts()
{
    const zelpho::GnomeKeybindingsResult result = zelpho::forgetGnomeKeybindings();
    if (!result.error.isEmpty()) {
        std::fprintf(stderr, "zelpho: %s\n", result.error.toLocal8Bit().constData());
        return 1;
    }
    if (!result.available)
        std::fputs(
            "zelpho: GNOME's keyboard settings are not installed here: nothing to take out\n",
            stdout);
    else
        std::fprintf(stdout, "zelpho: %d shortcut(s) taken out of GNOME's keyboard settings\n",
                     result.removed);
    return 0;
}
