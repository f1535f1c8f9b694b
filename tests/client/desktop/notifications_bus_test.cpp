// The notifications' talk with a notification server, on a private bus of
// the test's own (a dbus-daemon it starts) with a server standing in for the
// desktop's: the call and its hints, a quick series shown as one notice, the
// hang-up action of our notice only, no server, no bus. Debian's real server
// is met by tests/e2e/notifications.sh.
#include "client/desktop/notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

using namespace zelpho;

namespace {

// What a notification server is asked; it answers with ids from 1 up, at
// once or when told.
class FakeServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        QString app;
        uint replaces = 0;
        QString icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    std::vector<Call> calls;
    int capabilityCalls = 0;
    bool holdReplies = false;
    std::vector<QDBusMessage> held;
    uint nextId = 1;

    void releaseHeld()
    {
        for (const QDBusMessage& m : held)
            connection().send(m);
        held.clear();
    }
    QDBusConnection bus() const { return connection(); }

public slots:
    QStringList GetCapabilities()
    {
        ++capabilityCalls;
        return capabilities;
    }
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout)
    {
        calls.push_back({app, replaces, icon, summary, body, actions, hints, timeout});
        const uint id = replaces != 0 ? replaces : nextId++;
        if (holdReplies) {
            setDelayedReply(true);
            QDBusMessage reply = message().createReply(QVariant::fromValue(id));
            held.push_back(reply);
            // The context's connection, kept for the later send.
            m_connection = std::make_unique<QDBusConnection>(connection());
        }
        return id;
    }

private:
    QDBusConnection connection() const
    {
        return m_connection ? *m_connection : QDBusContext::connection();
    }
    std::unique_ptr<QDBusConnection> m_connection;
};

} // namespace

class NotificationsBusTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    int m_connections = 0;

    QDBusConnection connect(const QString& name)
    {
        return QDBusConnection::connectToBus(m_address, name + QString::number(++m_connections));
    }
    // A server of the test's own owning the name on a connection of its own,
    // until the end of the scope (also a failed test's).
    struct Serving
    {
        QDBusConnection bus;
        ~Serving()
        {
            bus.unregisterService(DesktopNotifications::kService);
            bus.unregisterObject(DesktopNotifications::kPath);
            QDBusConnection::disconnectFromBus(bus.name());
        }
    };
    QDBusConnection serve(FakeServer& server)
    {
        QDBusConnection bus = connect(QStringLiteral("server"));
        if (!bus.registerObject(DesktopNotifications::kPath, &server,
                                QDBusConnection::ExportAllSlots) ||
            !bus.registerService(DesktopNotifications::kService))
            qFatal("the test's server could not take its name");
        return bus;
    }
    static void sendSignal(QDBusConnection bus, const char* name, uint id, const QVariant& second)
    {
        QDBusMessage s = QDBusMessage::createSignal(
            DesktopNotifications::kPath, DesktopNotifications::kService, QString::fromLatin1(name));
        s << id << second;
        bus.send(s);
        // Past the bus before anything sent after this.
        bus.interface()->serviceOwner(DesktopNotifications::kService);
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_dir.isValid());
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A bus that starts no services: the name has an owner only when a
        // test gives it one.
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                  "Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/"
                                  "busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                  "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                                  "</busconfig>\n")
                       .arg(m_dir.path())
                       .toUtf8());
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
        QVERIFY(m_daemon.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 5000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    void aNoticeAsTheServerIsAskedForIt()
    {
        FakeServer server;
        server.capabilities << QStringLiteral("body-markup");
        Serving serving{serve(server)};
        const QDBusConnection clientBus = connect(QStringLiteral("client"));
        DesktopNotifications notifications([clientBus] { return clientBus; }, false);

        notifications.show({QStringLiteral("Wähle 030 1234 (A <b> & B)"),
                            QStringLiteral("„0301234 <i>“ nicht mitgewählt & mehr"), true});
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), size_t(1), 5000);
        const FakeServer::Call& c = server.calls[0];
        QCOMPARE(c.app, QStringLiteral("Zelpho"));
        QCOMPARE(c.replaces, 0u);
        QCOMPARE(c.icon, QStringLiteral("org.zelpho.Zelpho"));
        QCOMPARE(c.summary, QStringLiteral("Wähle 030 1234 (A <b> & B)")); // never markup
        QCOMPARE(c.body, QStringLiteral("„0301234 &lt;i&gt;“ nicht mitgewählt &amp; mehr"));
        QCOMPARE(c.actions, (QStringList{QStringLiteral("hangup"), QStringLiteral("Auflegen")}));
        QCOMPARE(c.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("org.zelpho.Zelpho"));
        QCOMPARE(c.hints.value(QStringLiteral("category")).toString(), QStringLiteral("call"));
        QCOMPARE(c.timeout, -1);
        QTRY_COMPARE_WITH_TIMEOUT(notifications.currentId(), 1u, 5000);

        // The next replaces it; the capabilities were asked once.
        notifications.show({QStringLiteral("Lege auf"), {}, false});
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), size_t(2), 5000);
        QCOMPARE(server.calls[1].replaces, 1u);
        QCOMPARE(server.calls[1].actions, QStringList());
        QCOMPARE(server.capabilityCalls, 1);
    }

    void aServerWithoutButtonsOrMarkupGetsNeither()
    {
        FakeServer server;
        server.capabilities = {QStringLiteral("body")};
        Serving serving{serve(server)};
        const QDBusConnection clientBus = connect(QStringLiteral("client"));
        DesktopNotifications notifications([clientBus] { return clientBus; }, true);
        notifications.show({QStringLiteral("Dialling 1"), QStringLiteral("a <b>"), true});
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), size_t(1), 5000);
        QCOMPARE(server.calls[0].actions, QStringList());
        QCOMPARE(server.calls[0].body, QStringLiteral("a <b>"));
    }

    // Notices that come before the server named the one before them: only
    // the newest is sent, once that name is known, and it replaces it.
    void aQuickSeriesIsOneNotice()
    {
        FakeServer server;
        server.holdReplies = true;
        Serving serving{serve(server)};
        const QDBusConnection clientBus = connect(QStringLiteral("client"));
        DesktopNotifications notifications([clientBus] { return clientBus; }, false);
        notifications.show({QStringLiteral("Wähle 1"), {}, true});
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), size_t(1), 5000);
        notifications.show({QStringLiteral("Lege auf"), {}, false});
        notifications.show({QStringLiteral("Wähle 2"), {}, true});
        QTest::qWait(200);
        QCOMPARE(server.calls.size(), size_t(1)); // waits for the first one's id
        server.holdReplies = false;
        server.releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), size_t(2), 5000);
        QCOMPARE(server.calls[1].summary, QStringLiteral("Wähle 2"));
        QCOMPARE(server.calls[1].replaces, 1u);
        QTest::qWait(200);
        QCOMPARE(server.calls.size(), size_t(2));
    }

    // ActionInvoked goes to every program: only our notice's, from the
    // server that named it, hangs up.
    void onlyOurNoticesButtonHangsUp()
    {
        FakeServer server;
        Serving serving{serve(server)};
        QDBusConnection& serverBus = serving.bus;
        const QDBusConnection clientBus = connect(QStringLiteral("client"));
        QDBusConnection intruder = connect(QStringLiteral("intruder"));
        DesktopNotifications notifications([clientBus] { return clientBus; }, false);
        QSignalSpy hangUps(&notifications, &DesktopNotifications::hangUpChosen);
        notifications.show({QStringLiteral("Wähle 1"), {}, true});
        QTRY_COMPARE_WITH_TIMEOUT(notifications.currentId(), 1u, 5000);

        sendSignal(intruder, "ActionInvoked", 1, QStringLiteral("hangup"));   // another sender
        sendSignal(serverBus, "ActionInvoked", 2, QStringLiteral("hangup"));  // another notice
        sendSignal(serverBus, "ActionInvoked", 1, QStringLiteral("default")); // another action
        sendSignal(serverBus, "ActionInvoked", 1, QStringLiteral("hangup"));
        QTRY_COMPARE_WITH_TIMEOUT(hangUps.size(), 1, 5000);
        QTest::qWait(100);
        QCOMPARE(hangUps.size(), 1);

        // Closed by another sender: still ours to replace; closed by the
        // server: the next notice is a new one.
        sendSignal(intruder, "NotificationClosed", 1, 2u);
        notifications.show({QStringLiteral("Lege auf"), {}, false});
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), size_t(2), 5000);
        QCOMPARE(server.calls[1].replaces, 1u);
        sendSignal(serverBus, "NotificationClosed", 1, 2u);
        QTRY_COMPARE_WITH_TIMEOUT(notifications.currentId(), 0u, 5000);
        notifications.show({QStringLiteral("Wähle 2"), {}, true});
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), size_t(3), 5000);
        QCOMPARE(server.calls[2].replaces, 0u);
        QDBusConnection::disconnectFromBus(intruder.name());
    }

    // Without a server nothing waits, and a server that comes later gets
    // the next notice.
    void noServerThenOne()
    {
        const QDBusConnection clientBus = connect(QStringLiteral("client"));
        DesktopNotifications notifications([clientBus] { return clientBus; }, false);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 5; ++i)
            notifications.show({QStringLiteral("Wähle %1").arg(i), {}, true});
        QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
        QTest::qWait(300); // the errors come back

        FakeServer server;
        Serving serving{serve(server)};
        notifications.show({QStringLiteral("Wähle 9"), {}, true});
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), size_t(1), 5000);
        QCOMPARE(server.calls[0].summary, QStringLiteral("Wähle 9"));
        QCOMPARE(server.capabilityCalls, 1);
    }

    void noBusAtAll()
    {
        int asked = 0;
        DesktopNotifications notifications(
            [&asked] {
                ++asked;
                return QDBusConnection(QStringLiteral("no such connection"));
            },
            false);
        QCOMPARE(asked, 0); // not at start
        notifications.show({QStringLiteral("Wähle 1"), {}, true});
        notifications.show({QStringLiteral("Wähle 2"), {}, true});
        QCOMPARE(asked, 1);
        QCOMPARE(notifications.currentId(), 0u);
    }
};

QTEST_GUILESS_MAIN(NotificationsBusTest)
#include "notifications_bus_test.moc"
