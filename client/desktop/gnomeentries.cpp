// What the client reaches of GNOME's settings through this module (see
// gnomemodule.h): GIO is loaded with the module, only on a GNOME desktop.
#include "client/desktop/gnomesettings.h"

#define ZELPHO_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

ZELPHO_MODULE_ENTRY bool zelpho_gnome_keybindings_available()
{
    return zelpho::gnomeKeybindingsAvailable();
}

ZELPHO_MODULE_ENTRY void
zelpho_apply_gnome_keybindings(const std::vector<zelpho::GnomeKeybinding>* own,
                               zelpho::GnomeKeybindingsResult* result)
{
    *result = zelpho::applyGnomeKeybindings(*own);
}

// Milliseconds; -1 where GNOME's schema is not installed.
ZELPHO_MODULE_ENTRY long long zelpho_gnome_key_repeat_delay()
{
    const auto delay = zelpho::gnomeKeyRepeatDelay();
    return delay ? static_cast<long long>(delay->count()) : -1;
}
