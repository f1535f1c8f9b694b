#include "client/desktop/notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcNotifications, "zelpho.notifications", QtWarningMsg)

namespace zelpho {
namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

bool sessionBusAddressKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

DesktopNotifications::DesktopNotifications(bool english, QObject* parent)
    : DesktopNotifications(
          []() -> QDBusConnection {
              if (!sessionBusAddressKnown())
                  return QDBusConnection(QString());
              return QDBusConnection::sessionBus();
          },
          english, parent)
{
}

DesktopNotifications::DesktopNotifications(std::function<QDBusConnection()> bus, bool english,
                                           QObject* parent)
    : QObject(parent), m_busSource(std::move(bus)), m_english(english)
{
}

DesktopNotifications::~DesktopNotifications() = default;

bool DesktopNotifications::reachBus()
{
    if (!m_bus) {
        m_bus = m_busSource();
        if (!m_bus->isConnected()) {
            qCInfo(lcNotifications) << "no session bus: no notifications";
            return false;
        }
        // From the server that named the notice only (checked in the slots):
        // the sender is left open here, as naming the service would make Qt
        // ask the bus for its owner and wait for the answer.
        m_bus->connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                       SLOT(actionInvoked(uint, QString)));
        m_bus->connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                       SLOT(notificationClosed(uint, uint)));
    }
    return m_bus->isConnected();
}

void DesktopNotifications::show(const Notice& notice)
{
    if (!reachBus())
        return;
    m_waiting = notice; // a notice that still waits is replaced by the newer one
    if (!m_capabilitiesKnown) {
        askCapabilities();
        return;
    }
    sendNext();
}

void DesktopNotifications::askCapabilities()
{
    if (m_capabilitiesAsked)
        return;
    m_capabilitiesAsked = true;
    const QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                                QStringLiteral("GetCapabilities"));
    auto* call = new QDBusPendingCallWatcher(m_bus->asyncCall(message, kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            &DesktopNotifications::capabilitiesAnswered);
}

void DesktopNotifications::capabilitiesAnswered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    m_capabilitiesAsked = false;
    const QDBusPendingReply<QStringList> reply = *call;
    if (reply.isError()) {
        // No server now: the notice goes, and the next one asks again (a
        // server may have come meanwhile).
        m_waiting.reset();
        noteFailure(reply.error().message());
        return;
    }
    const QStringList capabilities = reply.value();
    m_capabilitiesKnown = true;
    m_actions = capabilities.contains(QStringLiteral("actions"));
    m_bodyMarkup = capabilities.contains(QStringLiteral("body-markup"));
    sendNext();
}

void DesktopNotifications::sendNext()
{
    if (m_inFlight || !m_waiting)
        return;
    const Notice notice = *m_waiting;
    m_waiting.reset();
    QStringList actions;
    if (notice.offersHangUp && m_actions)
        actions << kHangUpKey << hangUpActionName(m_english);
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), kDesktopEntry},
        {QStringLiteral("category"), QStringLiteral("call")},
    };
    // A server that reads markup would take "<" in a number or a name as
    // the start of a tag.
    const QString body = m_bodyMarkup ? notice.body.toHtmlEscaped() : notice.body;
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    message << QStringLiteral("Zelpho") << m_id << kDesktopEntry << notice.summary << body
            << actions << hints << -1;
    m_inFlight = true;
    auto* call = new QDBusPendingCallWatcher(m_bus->asyncCall(message, kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &DesktopNotifications::notifyAnswered);
}

void DesktopNotifications::notifyAnswered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    m_inFlight = false;
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError()) {
        // The server went away: the next notice asks for one again.
        m_capabilitiesKnown = false;
        m_id = 0;
        m_server.clear();
        noteFailure(reply.error().message());
    } else {
        m_id = reply.value();
        m_server = reply.reply().service();
        m_failureSaid = false;
    }
    if (m_waiting) {
        if (m_capabilitiesKnown)
            sendNext();
        else
            askCapabilities();
    }
}

void DesktopNotifications::noteFailure(const QString& what)
{
    // Said once until a notice gets through again, not at every action.
    if (m_failureSaid)
        return;
    m_failureSaid = true;
    qCInfo(lcNotifications).noquote() << "no notification shown:" << what;
}

void DesktopNotifications::actionInvoked(uint id, const QString& key)
{
    // Every program's notices come on this signal: ours are known by the id
    // their server gave them, from that server.
    if (!calledFromDBus() || id == 0 || id != m_id || message().service() != m_server ||
        key != kHangUpKey)
        return;
    emit hangUpChosen();
}

void DesktopNotifications::notificationClosed(uint id, uint /*reason*/)
{
    if (calledFromDBus() && id != 0 && id == m_id && message().service() == m_server)
        m_id = 0;
}

} // namespace zelpho
