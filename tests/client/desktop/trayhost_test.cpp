// Whether the desktop has a tray host, against a StatusNotifierWatcher on a
// private session bus (run under dbus-run-session): the watcher is this
// test's own, on a connection of its own, as the desktop's would be. The
// case that matters most is the desktop still starting: a watcher whose host
// comes later must be waited for, not taken as "no tray".
#include "client/desktop/trayhost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

using namespace zelpho;
using Host = TrayHostWatch::Host;

Q_DECLARE_METATYPE(zelpho::TrayHostWatch::Host)

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int kHostWaitMs = 400;

} // namespace

// The desktop's side: org.kde.StatusNotifierWatcher with its host property
// and signal.
class FakeWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit FakeWatcher(bool host) : m_host(host)
    {
        static int n = 0;
        m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("watcher%1").arg(++n));
    }
    ~FakeWatcher() override { QDBusConnection::disconnectFromBus(m_bus.name()); }
    bool publish()
    {
        return m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                    QDBusConnection::ExportAllProperties |
                                        QDBusConnection::ExportAllSignals) &&
               m_bus.registerService(kWatcher);
    }
    void hostComes()
    {
        m_host = true;
        emit StatusNotifierHostRegistered();
    }
    void hostGoes()
    {
        m_host = false;
        emit StatusNotifierHostUnregistered();
    }
    bool hostRegistered() const { return m_host; }
    QStringList items() const { return {}; }
    int protocolVersion() const { return 0; }

signals:
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QDBusConnection m_bus{QString()};
    bool m_host;
};

class TrayHostTest : public QObject
{
    Q_OBJECT

    QDBusConnection m_client{QString()};

    // The answers so far.
    static QList<Host> answers(const QSignalSpy& spy)
    {
        QList<Host> out;
        for (const QList<QVariant>& args : spy)
            out << args.at(0).value<Host>();
        return out;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Host>();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus of its own (run under dbus-run-session)");
        m_client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "client");
        QVERIFY(m_client.isConnected());
    }

    void init()
    {
        // Each case starts with no watcher on the bus.
        QTRY_VERIFY(!m_client.interface()->isServiceRegistered(kWatcher));
    }

    void noWatcherAndNoX11IsNoTray()
    {
        TrayHostWatch watch(m_client, false, kHostWaitMs);
        QSignalSpy spy(&watch, &TrayHostWatch::changed);
        watch.start();
        QTRY_COMPARE(answers(spy), QList<Host>{Host::None});
    }

    void aWatcherWithItsHostIsATray()
    {
        FakeWatcher watcher(true);
        QVERIFY(watcher.publish());
        TrayHostWatch watch(m_client, false, kHostWaitMs);
        QSignalSpy spy(&watch, &TrayHostWatch::changed);
        watch.start();
        QTRY_COMPARE(answers(spy), QList<Host>{Host::StatusNotifierItem});
    }

    // A desktop still starting: the answer waits for the host rather than
    // settling on none.
    void aWatcherWithoutItsHostYetIsWaitedFor()
    {
        FakeWatcher watcher(false);
        QVERIFY(watcher.publish());
        TrayHostWatch watch(m_client, false, kHostWaitMs);
        QSignalSpy spy(&watch, &TrayHostWatch::changed);
        watch.start();
        QTest::qWait(kHostWaitMs / 2);
        QCOMPARE(answers(spy), QList<Host>{});
        QCOMPARE(watch.host(), Host::Unknown);
        watcher.hostComes();
        QTRY_COMPARE(answers(spy), QList<Host>{Host::StatusNotifierItem});
    }

    // A host that takes longer than the wait: no tray for now, the tray when
    // it comes.
    void aHostAfterTheWaitStillBringsTheTray()
    {
        FakeWatcher watcher(false);
        QVERIFY(watcher.publish());
        TrayHostWatch watch(m_client, false, kHostWaitMs);
        QSignalSpy spy(&watch, &TrayHostWatch::changed);
        watch.start();
        QTRY_COMPARE_WITH_TIMEOUT(answers(spy), QList<Host>{Host::None}, kHostWaitMs * 10);
        watcher.hostComes();
        QTRY_COMPARE(answers(spy), (QList<Host>{Host::None, Host::StatusNotifierItem}));
    }

    // The desktop's shell starts after the client: its watcher is asked
    // when it comes.
    void aWatcherThatComesLaterIsAsked()
    {
        TrayHostWatch watch(m_client, false, kHostWaitMs);
        QSignalSpy spy(&watch, &TrayHostWatch::changed);
        watch.start();
        QTRY_COMPARE(answers(spy), QList<Host>{Host::None});
        FakeWatcher watcher(true);
        QVERIFY(watcher.publish());
        QTRY_COMPARE(answers(spy), (QList<Host>{Host::None, Host::StatusNotifierItem}));
        // Once there, a host registering again changes nothing.
        watcher.hostComes();
        QTest::qWait(100);
        QCOMPARE(spy.size(), 2);
    }

    // The extension turned off (its watcher leaves the bus) or the host
    // alone restarting: no tray until one is there again.
    void aHostThatGoesIsNoTrayUntilItComesBack()
    {
        TrayHostWatch watch(m_client, false, kHostWaitMs);
        QSignalSpy spy(&watch, &TrayHostWatch::changed);
        {
            FakeWatcher watcher(true);
            QVERIFY(watcher.publish());
            watch.start();
            QTRY_COMPARE(answers(spy), QList<Host>{Host::StatusNotifierItem});
        }
        QTRY_COMPARE(answers(spy), (QList<Host>{Host::StatusNotifierItem, Host::None}));
        FakeWatcher watcher(true);
        QVERIFY(watcher.publish());
        QTRY_COMPARE(answers(spy),
                     (QList<Host>{Host::StatusNotifierItem, Host::None, Host::StatusNotifierItem}));
        watcher.hostGoes();
        QTRY_COMPARE(spy.size(), 4);
        QCOMPARE(watch.host(), Host::None);
        watcher.hostComes();
        QTRY_COMPARE(spy.size(), 5);
        QCOMPARE(watch.host(), Host::StatusNotifierItem);
    }

    void withoutABusTheAnswerComesAtOnce()
    {
        TrayHostWatch watch(QDBusConnection(QStringLiteral("never connected")), false, kHostWaitMs);
        QSignalSpy spy(&watch, &TrayHostWatch::changed);
        watch.start();
        QCOMPARE(answers(spy), QList<Host>{Host::None});
    }
};

QTEST_GUILESS_MAIN(TrayHostTest)
#include "trayhost_test.moc"
