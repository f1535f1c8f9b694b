// The portal shortcuts against the real xdg-desktop-portal frontend on a
// private session bus, with the test's own backend (portal_backend.py)
// standing in for the desktop's. Run by portal_bus_test.sh, which starts both
// and passes the backend's log (BACKEND_LOG) and a second bus whose portal
// has no GlobalShortcuts (BARE_BUS).

#include "client/desktop/portalshortcuts.h"
#include "shared/coredumps.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace zelpho;

namespace {

const std::vector<GlobalShortcut> kInstallers = {
    {Action::Dial, {ModControl | ModSuper, U'W'}},
    {Action::DialClipboard, {ModControl | ModSuper, U'Z'}},
    {Action::Answer, {ModControl | ModSuper, U'A'}},
    {Action::HangUp, {ModControl | ModSuper, U'T'}},
};

// Every call the backend received, oldest first.
QList<QJsonObject> backendCalls(const QString& call)
{
    QFile log(qEnvironmentVariable("BACKEND_LOG"));
    QList<QJsonObject> calls;
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value("call").toString() == call)
            calls << entry;
    }
    return calls;
}

// Drives the backend: Activate(id, times), Deactivate(id), Press(id).
void backend(const char* method, const QVariantList& args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        "org.freedesktop.impl.portal.desktop.zelphotest", "/org/zelpho/test/Backend",
        "org.zelpho.test.Backend", QString::fromLatin1(method));
    message.setArguments(args);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

QList<Action> actionsOf(const QSignalSpy& spy)
{
    QList<Action> actions;
    for (const QList<QVariant>& args : spy)
        actions << args.at(0).value<Action>();
    return actions;
}

} // namespace

class PortalBusTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // As the client starts: not dumpable, so the portal can name the
        // caller only while the class lets it.
        zelpho::disableCoreDumps();
        qRegisterMetaType<Action>();
    }

    void probeFindsTheInterface()
    {
        uint version = 0;
        bool done = false;
        probeGlobalShortcutsPortal(QDBusConnection::sessionBus(), 3000, this, [&](uint v) {
            version = v;
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QVERIFY(version >= 1);
    }

    void probeWithoutTheInterface()
    {
        // A portal that lacks GlobalShortcuts (GNOME before 48), and no bus.
        QDBusConnection bare =
            QDBusConnection::connectToBus(qEnvironmentVariable("BARE_BUS"), "bare");
        QVERIFY(bare.isConnected());
        for (const QDBusConnection& bus : {bare, QDBusConnection(QStringLiteral("none"))}) {
            uint version = 99;
            bool done = false;
            QElapsedTimer clock;
            clock.start();
            probeGlobalShortcutsPortal(bus, 8000, this, [&](uint v) {
                version = v;
                done = true;
            });
            QVERIFY(!done); // always answers from the event loop
            QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
            QCOMPARE(version, 0u);
            QVERIFY2(clock.elapsed() < 6000, "the answer waited for the timeout");
        }
        QDBusConnection::disconnectFromBus("bare");
    }

    void bindsAndPresses()
    {
        const qsizetype sessionsBefore = backendCalls("CreateSession").size();
        const qsizetype bindsBefore = backendCalls("BindShortcuts").size();
        PortalShortcuts portal(QDBusConnection::sessionBus(), false);
        QSignalSpy bound(&portal, &PortalShortcuts::bound);
        QSignalSpy failed(&portal, &PortalShortcuts::failed);
        QSignalSpy activated(&portal, &PortalShortcuts::activated);
        // A typed key (no modifier) is not held system-wide.
        std::vector<GlobalShortcut> registered = kInstallers;
        registered[2].keys.modifiers = 0;
        portal.setShortcuts(registered);
        QTRY_COMPARE_WITH_TIMEOUT(bound.size(), 1, 10000);
        QVERIFY(failed.isEmpty());
        QVERIFY(portal.isBound());
        QCOMPARE(bound.at(0).at(0).toStringList(),
                 QStringList({"dial-selection: CTRL+LOGO+w", "dial-clipboard: CTRL+LOGO+z",
                              "hangup: CTRL+LOGO+t"}));

        // What the desktop was given, through the real frontend.
        const QList<QJsonObject> sessions = backendCalls("CreateSession");
        QCOMPARE(sessions.size(), sessionsBefore + 1);
        const QList<QJsonObject> binds = backendCalls("BindShortcuts");
        QCOMPARE(binds.size(), bindsBefore + 1);
        QCOMPARE(binds.last().value("session"), sessions.last().value("session"));
        const QJsonArray shortcuts = binds.last().value("shortcuts").toArray();
        const QJsonArray expected = QJsonDocument::fromJson(R"json([
            {"id": "dial-selection", "description": "Zelpho: markierte Nummer wählen",
             "preferred_trigger": "CTRL+LOGO+w"},
            {"id": "dial-clipboard", "description": "Zelpho: Nummer aus der Zwischenablage wählen",
             "preferred_trigger": "CTRL+LOGO+z"},
            {"id": "hangup", "description": "Zelpho: Gespräch trennen (auflegen)",
             "preferred_trigger": "CTRL+LOGO+t"}])json")
                                        .array();
        QCOMPARE(shortcuts, expected);

        // Held (the desktop repeats), released: one press. Then two presses.
        backend("Activate", {"dial-selection", 5u});
        backend("Deactivate", {"dial-selection"});
        backend("Press", {"hangup"});
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 2, 10000);
        backend("Press", {"dial-selection"});
        backend("Press", {"dial-clipboard"});
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 4, 10000);
        QCOMPARE(actionsOf(activated), QList<Action>({Action::Dial, Action::HangUp, Action::Dial,
                                                      Action::DialClipboard}));
        // Not bound, so no press: the id of the typed key.
        backend("Press", {"answer"});
        backend("Press", {"hangup"});
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 5, 10000);
        QCOMPARE(activated.last().at(0).value<Action>(), Action::HangUp);

        // The same registrations again bind nothing (the user's own choice in
        // the desktop's settings stays); changed ones bind once more.
        portal.setShortcuts(registered);
        registered[0].keys = {ModAlt | ModSuper, U'D'};
        portal.setShortcuts(registered);
        QTRY_COMPARE_WITH_TIMEOUT(bound.size(), 2, 10000);
        portal.setShortcuts(registered);
        backend("Press", {"dial-selection"});
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 6, 10000);
        const QList<QJsonObject> rebinds = backendCalls("BindShortcuts");
        QCOMPARE(rebinds.size(), bindsBefore + 2);
        QCOMPARE(
            rebinds.last().value("shortcuts").toArray().at(0).toObject().value("preferred_trigger"),
            "ALT+LOGO+d");
        QCOMPARE(backendCalls("CreateSession").size(), sessionsBefore + 1);
    }

    void onlyThePortalPresses()
    {
        PortalShortcuts portal(QDBusConnection::sessionBus(), true);
        QSignalSpy bound(&portal, &PortalShortcuts::bound);
        QSignalSpy activated(&portal, &PortalShortcuts::activated);
        portal.setShortcuts(kInstallers);
        QTRY_COMPARE_WITH_TIMEOUT(bound.size(), 1, 10000);
        const QString session = backendCalls("CreateSession").last().value("session").toString();

        // Another program sends the portal's signal straight to the client.
        QDBusConnection other = QDBusConnection::connectToBus(
            qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "other");
        QVERIFY(other.isConnected());
        QDBusMessage forged = QDBusMessage::createTargetedSignal(
            QDBusConnection::sessionBus().baseService(), "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.GlobalShortcuts", "Activated");
        forged << QVariant::fromValue(QDBusObjectPath(session)) << QStringLiteral("dial-selection")
               << qulonglong(0) << QVariantMap();
        QVERIFY(other.send(forged));
        other.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId"));
        backend("Press", {"answer"});
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, 10000);
        QTest::qWait(100);
        QCOMPARE(actionsOf(activated), QList<Action>({Action::Answer}));
        QDBusConnection::disconnectFromBus("other");
    }

    // A key held down is one press however slowly the desktop repeats it:
    // repeats further apart than the window in which the client joins a
    // shortcut command's repeated requests (600 ms) are still the held key,
    // until the desktop reports its release.
    void aHeldKeyIsOnePressHoweverSlowItsRepeats()
    {
        PortalShortcuts portal(QDBusConnection::sessionBus(), true);
        QSignalSpy bound(&portal, &PortalShortcuts::bound);
        QSignalSpy activated(&portal, &PortalShortcuts::activated);
        portal.setShortcuts(kInstallers);
        QTRY_COMPARE_WITH_TIMEOUT(bound.size(), 1, 10000);
        for (int repeat = 0; repeat < 4; ++repeat) {
            backend("Activate", {"answer", 1u});
            QTest::qWait(700);
        }
        backend("Deactivate", {"answer"});
        backend("Press", {"hangup"}); // every signal before it has come
        QTRY_COMPARE_WITH_TIMEOUT(actionsOf(activated).contains(Action::HangUp), true, 10000);
        QCOMPARE(actionsOf(activated), QList<Action>({Action::Answer, Action::HangUp}));
        // Released: the next press acts.
        backend("Press", {"answer"});
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 3, 10000);
    }

    // The portal's Activated and Deactivated name the session they belong
    // to: those of a session that is not this client's own (another
    // program's, or one the desktop ended) neither act nor release a held key.
    void anotherSessionsSignalsDoNothing()
    {
        PortalShortcuts portal(QDBusConnection::sessionBus(), true);
        QSignalSpy bound(&portal, &PortalShortcuts::bound);
        QSignalSpy activated(&portal, &PortalShortcuts::activated);
        portal.setShortcuts(kInstallers);
        QTRY_COMPARE_WITH_TIMEOUT(bound.size(), 1, 10000);
        const QString own = backendCalls("CreateSession").last().value("session").toString();
        QVERIFY(!own.isEmpty());
        // Delivered as QtDBus delivers the portal's signals, straight to the
        // slots: the frontend sends a session's signals to its own program
        // only, so no bus message can carry another session's to us.
        auto deliver = [&](const char* signal, const QString& session, const QString& id) {
            QDBusMessage m = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                        "org.freedesktop.portal.GlobalShortcuts",
                                                        QString::fromLatin1(signal));
            m << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0)
              << QVariantMap();
            const QByteArray slot = QByteArray("on") + signal;
            QVERIFY(QMetaObject::invokeMethod(&portal, slot.constData(), Qt::DirectConnection,
                                              Q_ARG(QDBusMessage, m)));
        };
        const QString others[] = {
            own + "_other",
            "/org/freedesktop/portal/desktop/session/1_99/other",
            "/",
        };
        for (const QString& other : others)
            deliver("Activated", other, "dial-selection");
        QTest::qWait(100);
        QCOMPARE(activated.size(), 0);
        // The same signal for the own session acts: what held it back was
        // only the session.
        deliver("Activated", own, "dial-selection");
        QCOMPARE(actionsOf(activated), QList<Action>({Action::Dial}));
        // Held: another session's release does not end the press here.
        for (const QString& other : others)
            deliver("Deactivated", other, "dial-selection");
        deliver("Activated", own, "dial-selection");
        QCOMPARE(activated.size(), 1);
        deliver("Deactivated", own, "dial-selection");
        deliver("Activated", own, "dial-selection");
        QCOMPARE(activated.size(), 2);
    }
};

QTEST_GUILESS_MAIN(PortalBusTest)
#include "portalshortcuts_bus_test.moc"
