#pragma once

#include <QByteArray>
#include <QString>

// Which way the client carries the registered shortcuts to the desktop,
// chosen from what the desktop offers. Chosen at start and again whenever
// the registrations change.
namespace zelpho {

enum class ShortcutRoute {
    None,             // no desktop to hold them (no display, or nothing that fits)
    X11Grabs,         // the client grabs the keys on the X server itself
    DesktopPortal,    // the GlobalShortcuts desktop portal binds them
    GnomeKeybindings, // GNOME's own custom keybindings run the client's command line
};

struct DesktopFacts
{
    bool display = true;           // the client shows its window on a desktop (not offscreen)
    bool waylandSession = false;   // the session is a Wayland one
    bool gnomeDesktop = false;     // the current desktop is GNOME
    bool x11Connection = false;    // the client talks to an X server (also XWayland)
    bool portalShortcuts = false;  // the desktop portal offers GlobalShortcuts
    bool gnomeKeybindings = false; // GNOME's custom keybinding schemas are installed
};

// The session's own words: XDG_SESSION_TYPE is "wayland", or WAYLAND_DISPLAY
// is set; XDG_CURRENT_DESKTOP names GNOME among its colon-separated names.
bool isWaylandSession(const QByteArray& sessionType, const QByteArray& waylandDisplay);
bool isGnomeDesktop(const QByteArray& currentDesktop);

// In an X11 session the client's own grabs fire wherever the focus is. In a
// Wayland session a grab through XWayland fires only while an X window has
// the focus, so the desktop's own ways come first: the portal where it offers
// GlobalShortcuts, else on GNOME its custom keybindings; the grabs only where
// neither exists.
ShortcutRoute chooseShortcutRoute(const DesktopFacts& facts);

// One line for the Hotkey page: where the shortcuts live now.
QString shortcutRouteText(ShortcutRoute route, bool english);

} // namespace zelpho
