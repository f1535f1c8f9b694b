#include "client/desktop/trayhost.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

#ifdef ZELPHO_TRAY_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

Q_LOGGING_CATEGORY(lcTrayHost, "zelpho.tray", QtWarningMsg)

namespace zelpho {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

TrayHostWatch::TrayHostWatch(const QDBusConnection& bus, bool x11, int hostWaitMs, QObject* parent)
    : QObject(parent), m_bus(bus), m_x11(x11)
{
    m_wait = new QTimer(this);
    m_wait->setSingleShot(true);
    m_wait->setInterval(hostWaitMs);
    connect(m_wait, &QTimer::timeout, this, &TrayHostWatch::noHost);
}

void TrayHostWatch::start()
{
    if (!m_bus.isConnected()) {
        noHost();
        return;
    }
    // A watcher that comes later (the desktop's shell starting after the
    // client) is asked when it comes; a host that registers later says so.
    // A watcher or host that goes (the extension turned off, the shell
    // restarting) takes the icon with it.
    auto* names = new QDBusServiceWatcher(kWatcher, m_bus,
                                          QDBusServiceWatcher::WatchForRegistration |
                                              QDBusServiceWatcher::WatchForUnregistration,
                                          this);
    connect(names, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatch::askWatcher);
    connect(names, &QDBusServiceWatcher::serviceUnregistered, this, &TrayHostWatch::hostGone);
    m_bus.connect(kWatcher, kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"),
                  this, SLOT(hostRegistered()));
    m_bus.connect(kWatcher, kWatcherPath, kWatcher,
                  QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(hostGone()));
    askWatcher();
}

void TrayHostWatch::askWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            qCInfo(lcTrayHost).noquote() << "no StatusNotifierWatcher:" << reply.error().message();
            // No watcher at all: nothing to wait for.
            if (m_host == Host::Unknown)
                noHost();
            return;
        }
        if (reply.value().variant().toBool()) {
            hostRegistered();
            return;
        }
        // The watcher runs, its host does not yet (a desktop still
        // starting): waited for a while before anything else is taken.
        qCInfo(lcTrayHost) << "StatusNotifierWatcher without a host yet";
        if (m_host == Host::Unknown && !m_wait->isActive())
            m_wait->start();
    });
}

void TrayHostWatch::hostRegistered()
{
    // Once Qt has taken the X11 tray it keeps it: nothing changes then.
    if (m_host == Host::StatusNotifierItem || m_host == Host::XEmbed)
        return;
    m_wait->stop();
    qCInfo(lcTrayHost) << "StatusNotifierItem host registered";
    settle(Host::StatusNotifierItem);
}

void TrayHostWatch::hostGone()
{
    if (m_host != Host::StatusNotifierItem)
        return;
    qCInfo(lcTrayHost) << "StatusNotifierItem host gone";
    settle(Host::None);
}

void TrayHostWatch::noHost()
{
    if (m_host != Host::Unknown)
        return;
    m_wait->stop();
    const bool xembed = m_x11 && xembedTrayPresent();
    qCInfo(lcTrayHost) << "no StatusNotifierItem host;" << (xembed ? "X11 tray" : "no X11 tray");
    settle(xembed ? Host::XEmbed : Host::None);
}

void TrayHostWatch::settle(Host host)
{
    m_host = host;
    emit changed(host);
}

bool xembedTrayPresent()
{
#ifdef ZELPHO_TRAY_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    // The screen of DISPLAY (":0.1" is screen 1), as Qt's own X11 tray takes it.
    const QString display = qEnvironmentVariable("DISPLAY");
    const qsizetype dot = display.lastIndexOf(QLatin1Char('.'));
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    const int screen = dot > colon ? display.mid(dot + 1).toInt() : 0;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, name.size(), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
#else
    return false;
#endif
}

} // namespace zelpho
