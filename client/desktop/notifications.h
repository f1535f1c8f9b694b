#pragma once

#include "client/desktop/notice.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

// Desktop notifications through org.freedesktop.Notifications on the session
// bus. Every call is asynchronous: nothing here ever waits for the
// notification server, and without one (no owner of the name, no session
// bus) a notice is dropped without a word. The bus is reached at the first
// notice, not before. Each notice replaces the one before it, so a quick
// series of actions shows one notice; one sent while the server has not yet
// named the one before waits for that name (only the newest waits).
namespace zelpho {

class DesktopNotifications : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 5000;
    inline static const QString kService = QStringLiteral("org.freedesktop.Notifications");
    inline static const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    // The desktop id (packaging/), the icon's name and the action's key.
    inline static const QString kDesktopEntry = QStringLiteral("org.zelpho.Zelpho");
    inline static const QString kHangUpKey = QStringLiteral("hangup");

    // The session bus, when there is one to reach (see sessionBusAddressKnown).
    explicit DesktopNotifications(bool english, QObject* parent = nullptr);
    // `bus` is asked once, at the first notice; an unconnected bus is none.
    DesktopNotifications(std::function<QDBusConnection()> bus, bool english,
                         QObject* parent = nullptr);
    ~DesktopNotifications() override;

    void show(const Notice& notice);

    // The id the server gave the notice shown last (0: none, or it closed).
    uint currentId() const { return m_id; }

signals:
    // The user chose the hang-up action on the notice shown last.
    void hangUpChosen();

private slots:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

private:
    bool reachBus();
    void askCapabilities();
    void capabilitiesAnswered(QDBusPendingCallWatcher* call);
    void sendNext();
    void notifyAnswered(QDBusPendingCallWatcher* call);
    void noteFailure(const QString& what);

    std::function<QDBusConnection()> m_busSource;
    std::optional<QDBusConnection> m_bus;
    bool m_english;
    bool m_capabilitiesKnown = false;
    bool m_capabilitiesAsked = false;
    bool m_actions = false;    // the server shows a notice's actions
    bool m_bodyMarkup = false; // it reads the body as markup
    bool m_inFlight = false;   // a Notify awaits its answer
    std::optional<Notice> m_waiting;
    uint m_id = 0;
    QString m_server; // the unique name of the server that named m_id
    bool m_failureSaid = false;
};

// Whether a session bus can be reached without starting one: its address is
// in the environment, or the runtime folder holds the user's bus. (Asked
// without these, libdbus would try to launch a bus of its own.)
bool sessionBusAddressKnown();

} // namespace zelpho
