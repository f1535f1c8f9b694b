#pragma once

#include "client/desktop/gnomekeybindings.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// GNOME's custom keybindings read and written through GSettings (GIO), the
// way GNOME's own settings do; no widgets. Where GNOME's schemas are not
// installed (KDE, Xfce, ...) nothing is touched: GSettings would end the
// process for a missing schema, so it is looked up first.
namespace zelpho {

// True when the schemas of GNOME's custom keybindings are installed.
bool gnomeKeybindingsAvailable();

struct GnomeKeybindingsResult
{
    bool available = false; // GNOME's schemas are installed
    int written = 0;        // entries written or changed
    int removed = 0;        // entries of this client taken out
    QString error;          // empty when all went through
};

// Makes this client's entries exactly `own`: writes those that differ, takes
// the others of this client out of the list and resets their keys, and
// leaves the user's own entries alone. A second call with the same entries
// writes nothing. Waits until the writes reached the settings store.
GnomeKeybindingsResult applyGnomeKeybindings(const std::vector<GnomeKeybinding>& own);

// The keyboard's auto-repeat delay as the user set it in GNOME (Settings,
// Accessibility, "Repeat Keys"): 0 when keys do not repeat; nothing where
// GNOME's schema is not installed. Read anew on each call.
std::optional<std::chrono::milliseconds> gnomeKeyRepeatDelay();

// Takes every entry of this client out (`zelpho --forget-shortcuts`).
inline GnomeKeybindingsResult forgetGnomeKeybindings()
{
    return applyGnomeKeybindings({});
}

} // namespace zelpho
