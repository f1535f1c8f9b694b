#pragma once

#include "client/desktop/registeredshortcuts.h"
#include "client/desktop/shortcutroute.h"
#include "shared/services.h"
#include "shared/settings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace zelpho {

class GnomeSettingsModule;
class PortalShortcuts;
class X11Hotkeys;

// What the client offers the desktop beyond its window: the four services'
// shortcuts held system-wide and the tray icon (where the desktop has a
// tray). The shortcuts go the way the desktop offers (chooseShortcutRoute):
// in a Wayland session the desktop portal's GlobalShortcuts where it offers
// them, else on GNOME its custom keybindings, which run the client's command
// line (those requests come through the local channel); elsewhere the
// client's own X11 grabs. Grabs, portal and tray hand their requests to the
// window as `triggered`.
class DesktopIntegration : public QObject
{
    Q_OBJECT
public:
    // `window` is the main window; `configure` opens the configuration the way
    // its menu item does (through the password gate).
    // The shortcuts are grabbed by the first reloadShortcuts(), once the
    // owner listens to `report`.
    DesktopIntegration(const Settings& settings, QWidget& window, std::function<void()> configure,
                       QObject* parent = nullptr);
    ~DesktopIntegration() override;

    // Reads the registered shortcuts again and grabs them in place of the
    // old ones; reports combinations another program holds. In a Wayland
    // session the portal is asked first (without blocking); the shortcuts
    // are taken once it has answered.
    void reloadShortcuts();
    // The way the shortcuts went at the last reload, and the Hotkey page's
    // line for it.
    ShortcutRoute route() const { return m_route; }
    QString routeText() const;
    // How long after a shortcut's request another for the same action is
    // the same held key: on GNOME's keybindings, from the user's key repeat
    // delay as GNOME has it now; elsewhere PressRepeatFilter's own.
    std::chrono::milliseconds pressRepeatWindow() const;
    // The tray's tooltip follows the status line.
    void setStatus(const QString& text);

    bool hasTray() const { return m_tray != nullptr; }
    // Whether the desktop's tray is known (present or not) yet.
    bool trayKnown() const { return m_trayKnown; }
    // Out of sight: hidden to the tray while a tray host shows the icon,
    // else minimised (a window hidden with no tray to bring it back from
    // would be lost).
    void hideWindow();
    // The start of `zelpho --hidden`, before the window was ever shown: once
    // the tray is known, hidden to it, else minimised. A window shown in the
    // meantime (a second start) is left as it is.
    void startHidden();
    bool holdsShortcuts() const { return m_hotkeys != nullptr || m_portal != nullptr; }
    // The desktop portal holds the shortcuts.
    bool usesPortal() const { return m_portal != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // Do what the service's button does; Action::Dial dials the selection.
    void triggered(zelpho::Action action, const QString& text);
    // A line for the status line.
    void report(const QString& text);

private:
    void perform(Action action);
    void reportConflicts(const std::vector<RefusedShortcut>& refused);
    DesktopFacts desktopFacts() const;
    void writeGnomeKeybindings(const std::vector<GlobalShortcut>& shortcuts);
    void buildTray();
    void toggleWindow();
    void trayKnownNow(bool hostThere);

    const Settings& m_settings;
    QWidget& m_window;
    std::function<void()> m_configure;
    std::unique_ptr<X11Hotkeys> m_hotkeys;
    std::unique_ptr<PortalShortcuts> m_portal;
    bool m_portalAsked = false;                   // the portal's answer is awaited
    bool m_portalOffered = false;                 // it offers GlobalShortcuts
    bool m_reloadWaits = false;                   // a reload waits for that answer
    std::unique_ptr<GnomeSettingsModule> m_gnome; // GNOME's settings, on a GNOME desktop
    bool m_gnomeKeybindings = false;              // GNOME's keybinding schemas are installed
    ShortcutRoute m_route = ShortcutRoute::None;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_menu;
    bool m_trayKnown = false;      // the tray host was asked and answered
    bool m_startHidden = false;    // startHidden() waits for that answer
    QElapsedTimer m_minimiseOnMap; // since a minimised start (see hideWindow)
};

// Brings the window into sight, raised and active, in the state it had
// before it was minimised. A minimised window is withdrawn first and mapped
// again once the window manager has let go of it: mutter kept a minimised
// window minimised when it was only asked to show it (withdrawal.h).
void showWindowAgain(QWidget& window);

} // namespace zelpho
