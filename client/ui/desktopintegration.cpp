#include "client/ui/desktopintegration.h"

#include "client/desktop/gnomemodule.h"
#include "client/desktop/pressrepeat.h"
#include "client/desktop/withdrawal.h"
#include "client/settings/configmodule.h"
#include "shared/widgets/messagebox.h"

#ifdef ZELPHO_X11_HOTKEYS
#include "client/desktop/x11hotkeys.h"
#endif

#ifdef ZELPHO_PORTAL_SHORTCUTS
#include "client/desktop/portalshortcuts.h"

#include <QDBusConnection>
#endif

#ifdef ZELPHO_TRAY_HOST
#include "client/desktop/trayhost.h"

#include <QDBusConnection>
#endif

#include <QAction>
#include <QChildEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcDesktop, "zelpho.desktop", QtWarningMsg)

namespace zelpho {
namespace {

// A round badge with the letter Z; the program has no icon file to ship.
QIcon trayIconImage()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x6f, 0xb5));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(2, 2, 60, 60);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Z"));
    return QIcon(pixmap);
}

// How long start-up waits for the portal's answer before it holds the keys
// the other way.
constexpr int kPortalProbeMs = 3000;
// How long a StatusNotifierWatcher without a host (a desktop still starting)
// is waited for before the client goes on without a tray; the tray still
// comes when the host does.
constexpr int kTrayHostWaitMs = 5000;
// How long after a hidden start the window manager's first state counts as
// its placing of the new window rather than the user's doing.
constexpr int kMinimiseOnMapMs = 3000;
// A window manager that never updates WM_STATE does not keep a window hidden
// for longer than this.
constexpr int kWithdrawalWaitMs = 1000;

} // namespace

DesktopIntegration::DesktopIntegration(const Settings& settings, QWidget& window,
                                       std::function<void()> configure, QObject* parent)
    : QObject(parent), m_settings(settings), m_window(window), m_configure(std::move(configure))
{
#ifdef ZELPHO_X11_HOTKEYS
    m_hotkeys = X11Hotkeys::create();
    if (m_hotkeys) {
        connect(m_hotkeys.get(), &X11Hotkeys::activated, this, &DesktopIntegration::perform);
        connect(m_hotkeys.get(), &X11Hotkeys::conflictsFound, this,
                &DesktopIntegration::reportConflicts);
    }
#endif
#ifdef ZELPHO_SHORTCUTS_MODULE
    // GNOME's settings (and GIO with them) only where GNOME runs: its
    // keybindings fire nowhere else, and on its X11 session entries from a
    // Wayland one are taken out.
    if (const DesktopFacts facts = desktopFacts(); facts.display && facts.gnomeDesktop) {
        m_gnome = std::make_unique<GnomeSettingsModule>(ZELPHO_SHORTCUTS_MODULE);
        if (!m_gnome->loaded())
            qCWarning(lcDesktop).noquote() << m_gnome->error();
        m_gnomeKeybindings = m_gnome->keybindingsAvailable();
    }
#endif
#ifdef ZELPHO_PORTAL_SHORTCUTS
    if (const DesktopFacts facts = desktopFacts(); facts.display && facts.waylandSession) {
        // The answer comes later anyway: asked once the window is shown,
        // the window does not wait for the session bus.
        m_portalAsked = true;
        QTimer::singleShot(0, this, [this] {
            probeGlobalShortcutsPortal(QDBusConnection::sessionBus(), kPortalProbeMs, this,
                                       [this](uint version) {
                                           m_portalAsked = false;
                                           m_portalOffered = version > 0;
                                           if (m_reloadWaits)
                                               reloadShortcuts();
                                       });
        });
    }
#endif
    // The configuration dialog opens as a child of the window: its apply
    // button says when the registered keys changed.
    m_window.installEventFilter(this);
    // "Beim Start minimiert": the window manager may map it normal all the
    // same (see hideWindow).
    if (m_window.windowState() & Qt::WindowMinimized)
        m_minimiseOnMap.start();
    // Without a tray nothing changes: the window stays the only way in.
    // Offscreen there is no desktop to show one.
    if (!desktopFacts().display) {
        trayKnownNow(false);
        return;
    }
#ifdef ZELPHO_TRAY_HOST
    // Qt keeps its first answer on the tray: it is asked only once a host
    // is there (trayhost.h).
    auto* watch =
        new TrayHostWatch(QDBusConnection::sessionBus(), QGuiApplication::platformName() == u"xcb",
                          kTrayHostWaitMs, this);
    connect(watch, &TrayHostWatch::changed, this, [this](TrayHostWatch::Host host) {
        trayKnownNow(host == TrayHostWatch::Host::StatusNotifierItem ||
                     host == TrayHostWatch::Host::XEmbed);
    });
    watch->start();
#else
    trayKnownNow(QSystemTrayIcon::isSystemTrayAvailable());
#endif
}

void DesktopIntegration::trayKnownNow(bool hostThere)
{
    if (!hostThere && m_tray) {
        // The host went: a window hidden to its tray comes back minimised,
        // and the icon is made anew when a host comes again.
        if (!m_window.isVisible()) {
            m_minimiseOnMap.start();
            m_window.showMinimized();
        }
        delete m_tray;
        m_tray = nullptr;
        m_menu.reset();
    }
    m_trayKnown = true;
    if (hostThere && !m_tray)
        buildTray();
    if (m_startHidden) {
        m_startHidden = false;
        // Asked for in the meantime (a second start): it stays in sight.
        if (!m_window.isVisible())
            hideWindow();
    }
}

void DesktopIntegration::startHidden()
{
    if (m_trayKnown) {
        hideWindow();
        return;
    }
    m_startHidden = true;
}

void DesktopIntegration::hideWindow()
{
    // The tray is asked at this moment: its host may have gone since the
    // icon was made. Without an icon Qt is not asked at all (it would keep
    // that answer).
    if (m_tray && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_window.hide();
        return;
    }
    // A window manager may map a new window in its normal state whatever its
    // hints ask (mutter does): once mapped it is minimised again.
    if (!m_window.isVisible())
        m_minimiseOnMap.start();
    m_window.showMinimized();
}

DesktopIntegration::~DesktopIntegration() = default;

DesktopFacts DesktopIntegration::desktopFacts() const
{
    DesktopFacts facts;
    // Offscreen (tests, a client without a screen) there is no desktop to
    // hand anything to.
    const QString platform = QGuiApplication::platformName();
    facts.display = platform != u"offscreen" && platform != u"minimal";
    facts.waylandSession =
        isWaylandSession(qgetenv("XDG_SESSION_TYPE"), qgetenv("WAYLAND_DISPLAY"));
    facts.gnomeDesktop = isGnomeDesktop(qgetenv("XDG_CURRENT_DESKTOP"));
    facts.x11Connection = m_hotkeys != nullptr;
    facts.portalShortcuts = m_portalOffered;
    facts.gnomeKeybindings = m_gnomeKeybindings;
    return facts;
}

void DesktopIntegration::reloadShortcuts()
{
    if (m_portalAsked) {
        m_reloadWaits = true;
        return;
    }
    m_reloadWaits = false;
    std::vector<GlobalShortcut> shortcuts;
    std::vector<RefusedShortcut> refused;
    QString error;
    if (!readRegisteredShortcuts(&shortcuts, &error, &refused))
        qCWarning(lcDesktop).noquote() << error;
    m_route = chooseShortcutRoute(desktopFacts());
    qCInfo(lcDesktop).noquote() << "shortcuts:" << routeText();
#ifdef ZELPHO_PORTAL_SHORTCUTS
    if (m_route == ShortcutRoute::DesktopPortal) {
        if (!m_portal) {
            m_portal = std::make_unique<PortalShortcuts>(QDBusConnection::sessionBus(),
                                                         m_settings.isEnglish());
            connect(m_portal.get(), &PortalShortcuts::activated, this,
                    &DesktopIntegration::perform);
            // Without a session (some desktops refuse a program that runs
            // outside an application scope, e.g. started from a terminal)
            // the way is chosen again without the portal.
            connect(
                m_portal.get(), &PortalShortcuts::failed, this,
                [this](const QString& why) {
                    qCWarning(lcDesktop).noquote() << "desktop portal:" << why;
                    if (!m_portal || m_portal->hasSession())
                        return;
                    m_portalOffered = false;
                    m_portal.release()->deleteLater();
                    reloadShortcuts();
                },
                Qt::QueuedConnection);
        }
        m_portal->setShortcuts(shortcuts);
    } else if (m_portal) {
        // Closing the session lets the desktop drop them.
        m_portal.release()->deleteLater();
    }
#endif
#ifdef ZELPHO_X11_HOTKEYS
    // Grabs that are not the way are let go: they would fire beside it.
    if (m_hotkeys)
        for (const RefusedShortcut& r : m_hotkeys->setShortcuts(
                 m_route == ShortcutRoute::X11Grabs ? shortcuts : std::vector<GlobalShortcut>{}))
            refused.push_back(r);
#endif
    reportConflicts(refused);
    writeGnomeKeybindings(shortcuts);
    if (QWidget* dialog = configDialogOf(m_window))
        setShortcutPlace(dialog, routeText());
}

void DesktopIntegration::writeGnomeKeybindings(const std::vector<GlobalShortcut>& shortcuts)
{
#ifdef ZELPHO_SHORTCUTS_MODULE
    if (!m_gnome)
        return;
    std::vector<GnomeKeybinding> own;
    if (m_route == ShortcutRoute::GnomeKeybindings)
        own = gnomeKeybindings(shortcuts, QCoreApplication::applicationFilePath(),
                               m_settings.isEnglish());
    // On another way (an X11 session, the portal) entries from an earlier
    // session would fire beside it; with no desktop nothing is touched.
    else if (m_route == ShortcutRoute::None || !m_gnomeKeybindings)
        return;
    const GnomeKeybindingsResult result = m_gnome->applyKeybindings(own);
    qCInfo(lcDesktop) << "GNOME keybindings:" << result.written << "written," << result.removed
                      << "taken out";
    if (!result.error.isEmpty()) {
        qCWarning(lcDesktop).noquote() << result.error;
        emit report(result.error);
    }
#else
    (void)shortcuts;
#endif
}

std::chrono::milliseconds DesktopIntegration::pressRepeatWindow() const
{
#ifdef ZELPHO_SHORTCUTS_MODULE
    // GNOME runs the command again on each of its repeats, the first after
    // the user's delay.
    if (m_route == ShortcutRoute::GnomeKeybindings && m_gnome)
        return PressRepeatFilter::windowFor(m_gnome->keyRepeatDelay());
#endif
    return PressRepeatFilter::kWindow;
}

QString DesktopIntegration::routeText() const
{
    return shortcutRouteText(m_route, m_settings.isEnglish());
}

bool DesktopIntegration::eventFilter(QObject* watched, QEvent* event)
{
    // Shown on purpose (a second start, the tray's entry), a minimised window
    // is withdrawn first: the state that follows is asked for, not the
    // window manager's placing.
    // (The window system's own hide on minimising comes as a spontaneous one.)
    if (watched == &m_window && event->type() == QEvent::Hide && !event->spontaneous())
        m_minimiseOnMap.invalidate();
    if (watched == &m_window && event->type() == QEvent::WindowStateChange &&
        m_minimiseOnMap.isValid()) {
        if (m_minimiseOnMap.hasExpired(kMinimiseOnMapMs))
            m_minimiseOnMap.invalidate();
        else if (!m_window.isMinimized()) {
            m_minimiseOnMap.invalidate();
            QTimer::singleShot(0, &m_window, [this] { m_window.showMinimized(); });
        }
    }
    if (watched == &m_window && event->type() == QEvent::ChildPolished) {
        onShortcutsApplied(static_cast<QChildEvent*>(event)->child(), this,
                           [this] { reloadShortcuts(); });
    }
    return QObject::eventFilter(watched, event);
}

void DesktopIntegration::reportConflicts(const std::vector<RefusedShortcut>& refused)
{
    if (refused.empty())
        return;
    const QString text = refusalMessage(refused, m_settings.isEnglish());
    qCWarning(lcDesktop).noquote() << text;
    emit report(text);
    // While the configuration is open the user is choosing keys: say it there.
    if (QWidget* dialog = configDialogOf(m_window); dialog && dialog->isVisible())
        showMessage(dialog, text);
}

void DesktopIntegration::perform(Action action)
{
    // The window reads the selection for Action::Dial itself.
    emit triggered(action, QString());
}

void DesktopIntegration::setStatus(const QString& text)
{
    if (m_tray)
        m_tray->setToolTip(text.isEmpty() ? QStringLiteral("Zelpho") : text);
}

void DesktopIntegration::buildTray()
{
    const bool english = m_settings.isEnglish();
    m_menu = std::make_unique<QMenu>();
    auto add = [this](const char* name, const QString& caption, auto slot) {
        QAction* action = m_menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
    };
    add("TrayDialClipboard",
        english ? QStringLiteral("Dial clipboard") : QStringLiteral("Zwischenablage wählen"),
        [this] { perform(Action::DialClipboard); });
    add("TrayAnswer", english ? QStringLiteral("Answer") : QStringLiteral("Abheben"),
        [this] { perform(Action::Answer); });
    add("TrayHangUp", english ? QStringLiteral("Disconnect") : QStringLiteral("Trennen"),
        [this] { perform(Action::HangUp); });
    m_menu->addSeparator();
    add("TrayShowHide",
        english ? QStringLiteral("Show/hide window") : QStringLiteral("Fenster zeigen/verbergen"),
        [this] { toggleWindow(); });
    add("TrayConfiguration",
        english ? QStringLiteral("Configuration") : QStringLiteral("Konfiguration"), [this] {
            if (m_configure)
                m_configure();
        });
    m_menu->addSeparator();
    add("TrayQuit", english ? QStringLiteral("Quit") : QStringLiteral("Beenden"), [this] {
        // As the window's own quit: closing writes the window position.
        m_window.close();
        QCoreApplication::quit();
    });

    m_tray = new QSystemTrayIcon(trayIconImage(), this);
    m_tray->setObjectName(QStringLiteral("Tray"));
    m_tray->setContextMenu(m_menu.get());
    m_tray->setToolTip(QStringLiteral("Zelpho"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger)
            toggleWindow();
    });
    m_tray->show();
}

void DesktopIntegration::toggleWindow()
{
    if (m_window.isVisible() && !m_window.isMinimized())
        hideWindow();
    else
        showWindowAgain(m_window);
}

void showWindowAgain(QWidget& window)
{
    auto show = [&window] {
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window.show();
        window.raise();
        window.activateWindow();
    };
    if (!window.isMinimized() || !window.windowHandle()) {
        show();
        return;
    }
    window.hide();
    afterWithdrawn(*window.windowHandle(), kWithdrawalWaitMs, &window, show);
}

} // namespace zelpho
