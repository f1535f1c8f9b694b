#include "client/desktop/shortcutroute.h"

#include <QList>

namespace zelpho {

bool isWaylandSession(const QByteArray& sessionType, const QByteArray& waylandDisplay)
{
    return sessionType.trimmed().toLower() == "wayland" || !waylandDisplay.isEmpty();
}

bool isGnomeDesktop(const QByteArray& currentDesktop)
{
    for (const QByteArray& name : currentDesktop.split(':')) {
        if (name.trimmed().toLower() == "gnome")
            return true;
    }
    return false;
}

ShortcutRoute chooseShortcutRoute(const DesktopFacts& facts)
{
    if (!facts.display)
        return ShortcutRoute::None;
    if (!facts.waylandSession)
        return facts.x11Connection ? ShortcutRoute::X11Grabs : ShortcutRoute::None;
    if (facts.portalShortcuts)
        return ShortcutRoute::DesktopPortal;
    if (facts.gnomeDesktop && facts.gnomeKeybindings)
        return ShortcutRoute::GnomeKeybindings;
    return facts.x11Connection ? ShortcutRoute::X11Grabs : ShortcutRoute::None;
}

QString shortcutRouteText(ShortcutRoute route, bool english)
{
    switch (route) {
    case ShortcutRoute::X11Grabs:
        return english ? QStringLiteral("The shortcuts are held by Zelpho itself (X11).")
                       : QStringLiteral("Die Tastenkürzel hält Zelpho selbst (X11).");
    case ShortcutRoute::DesktopPortal:
        return english ? QStringLiteral("The shortcuts live in the desktop portal: the "
                                        "desktop's shortcut settings show them.")
                       : QStringLiteral("Die Tastenkürzel liegen beim Desktop-Portal: die "
                                        "Tastenkürzel-Einstellungen des Desktops zeigen sie.");
    case ShortcutRoute::GnomeKeybindings:
        return english ? QStringLiteral("The shortcuts live in the GNOME keyboard settings "
                                        "(Custom Shortcuts).")
                       : QStringLiteral("Die Tastenkürzel liegen in den "
                                        "GNOME-Tastatureinstellungen.");
    case ShortcutRoute::None:
        break;
    }
    return english ? QStringLiteral("The shortcuts are not held here: bind the command "
                                    "\"zelpho --dial-selection\" in the desktop's settings.")
                   : QStringLiteral("Die Tastenkürzel gelten hier nicht: den Befehl "
                                    "\"zelpho --dial-selection\" in den Einstellungen des "
                                    "Desktops belegen.");
}

} // namespace zelpho
