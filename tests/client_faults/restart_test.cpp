// The Orbel server restarts while the client works: between two actions, and
// inside an action between the connect and the write. Every command line must
// arrive once: none lost, none doubled.
#include "faulttesting.h"

#include <QtTest>

using namespace zelpho;

namespace {
const QByteArray kAnswer = "lineanswer##benutzer1##geheim##\r\n";
const QByteArray kDrop = "linedrop##benutzer1##geheim##201\r\n";

QByteArray dialLine(int n)
{
    return "linemakecall##benutzer1##geheim##201##zelpho00301" +
           QByteArray::number(n).rightJustified(6, '0') + "\r\n";
}

// Runs action number `n` of the rotation dial, answer, hang up and returns
// the line it should send.
QByteArray runAction(Client& c, int n)
{
    runRotation(c, n);
    const QByteArray lines[] = {dialLine(n), kAnswer, kDrop};
    return lines[n % 3];
}
} // namespace

class RestartTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("USER", "mac1"); }

    // Each round one action, then the server goes: its connections closed
    // (FIN or reset), and it listens again on the same port, as the same
    // server or as a new one.
    void restartsBetweenActions_data()
    {
        QTest::addColumn<bool>("graceful");
        QTest::addColumn<bool>("newServer");
        QTest::newRow("connections reset, same server") << false << false;
        QTest::newRow("connections closed, same server") << true << false;
        QTest::newRow("connections reset, new server") << false << true;
        QTest::newRow("connections closed, new server") << true << true;
    }
    void restartsBetweenActions()
    {
        QFETCH(bool, graceful);
        QFETCH(bool, newServer);
        auto server = std::make_unique<LineServer>();
        QVERIFY(server->listen());
        const quint16 port = server->port();
        Client c;
        c.writeSettings(serverSettings(port));
        c.open();

        constexpr int kRounds = 30;
        QByteArray sent;
        QByteArray received;
        for (int n = 0; n < kRounds; ++n) {
            const QByteArray line = runAction(c, n);
            sent += line;
            QCOMPARE(c.status(), QString("127.0.0.1"));
            QTRY_COMPARE_WITH_TIMEOUT(server->received().size(), line.size(), 3000);
            server->stop(graceful);
            received += server->take();
            if (newServer)
                server = std::make_unique<LineServer>();
            QVERIFY(server->listen(port));
        }
        QTest::qWait(100);
        received += server->take();
        QCOMPARE(received.count("\r\n"), kRounds);
        QCOMPARE(received, sent);
        QVERIFY(c.messages.isEmpty());
    }

    // Inside one action the connection stands, then the server goes away and
    // comes back before the line is written.
    void restartBetweenConnectAndWrite_data()
    {
        QTest::addColumn<bool>("openBefore");
        QTest::addColumn<bool>("graceful");
        QTest::newRow("new connection still in the accept queue") << false << false;
        QTest::newRow("open connection reset") << true << false;
        QTest::newRow("open connection closed") << true << true;
    }
    void restartBetweenConnectAndWrite()
    {
        QFETCH(bool, openBefore);
        QFETCH(bool, graceful);
        LineServer server;
        QVERIFY(server.listen());
        const quint16 port = server.port();
        Client c;
        c.writeSettings(serverSettings(port));
        c.open();
        QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));

        QByteArray sent;
        int n = 0;
        if (openBefore) {
            sent += runAction(c, n++);
            QTRY_COMPARE_WITH_TIMEOUT(server.received(), sent, 3000);
        }
        // Each action of the rotation meets the fault once.
        for (int round = 0; round < 3; ++round) {
            // The status line names the server once the connection stands,
            // before the first line is written.
            PaintWatch restart(c.child<QLabel>("Label2"), "127.0.0.1", [&] {
                server.stop(graceful);
                QVERIFY(server.listen(port));
            });
            c.child<QLabel>("Label2")->setText(QString());
            sent += runAction(c, n++);
            QVERIFY(restart.fired());
            QCOMPARE(c.status(), QString("127.0.0.1"));
            QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), sent.size(), 3000);
        }
        QTest::qWait(100);
        QCOMPARE(server.received(), sent);
    }

    // The server goes for good between the connect and the write: the new
    // connection is refused, and the action says so instead of showing the
    // address as if its line had gone out. One 4-second wait.
    void serverGoneBetweenConnectAndWrite()
    {
        LineServer server;
        QVERIFY(server.listen());
        Client c;
        c.writeSettings(serverSettings(server.port()));
        c.open();
        QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));
        PaintWatch gone(c.child<QLabel>("Label2"), "127.0.0.1", [&] { server.stop(); });
        QElapsedTimer clock;
        clock.start();
        pressNow(c, "btnAbheben");
        const qint64 took = clock.elapsed();
        QVERIFY(gone.fired());
        QVERIFY2(took >= 3900 && took <= 4600, qPrintable(QString::number(took)));
        QCOMPARE(c.status(), QString("Keine Verbindung zum Orbel!"));
        QCOMPARE(server.received(), QByteArray());
    }
};

QTEST_MAIN(RestartTest)
#include "restart_test.moc"
