#include "client/call/connection.h"
#include "lineserver.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>
#include <thread>

using namespace zelpho;
using namespace std::chrono_literals;

namespace {
// Short enough for a quick test; the program's own limit is the same code with 4 s.
constexpr auto kLimit = 300ms;
const QString kPrimary = QStringLiteral("127.0.0.1");
const QString kBackup = QStringLiteral("127.0.0.2");

Settings servers(const QString& primary, const QString& backup, quint16 port)
{
    Settings s;
    s.pub_Orbel1 = primary;
    s.pub_Orbel2 = backup;
    s.pub_Port = QString::number(port);
    return s;
}

// A connect that the server completes only after the limit has passed.
SocketCalls connectingLate()
{
    SocketCalls calls;
    calls.connect = [](int fd, const sockaddr* address, socklen_t length) {
        const int rc = ::connect(fd, address, length);
        const int error = errno;
        std::this_thread::sleep_for(kLimit + 100ms);
        errno = error;
        return rc;
    };
    return calls;
}

// The `n`th send (counted from 0) finds the connection reset before any byte left.
SocketCalls resetAtSend(int n)
{
    SocketCalls calls;
    calls.send = [n, count = 0](int fd, const void* bytes, size_t size,
                                int flags) mutable -> ssize_t {
        if (count++ == n) {
            errno = ECONNRESET;
            return -1;
        }
        return ::send(fd, bytes, size, flags);
    };
    return calls;
}
} // namespace

class ConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void portIsTheNumericValueWithinRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("plain") << "5104" << 5104;
        QTest::newRow("fraction cut off") << "5104.9" << 5104;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("not a number") << "Orbel" << 0;
        QTest::newRow("too large") << "99999" << 65535;
        QTest::newRow("negative") << "-7" << 0;
        QTest::newRow("leading blank") << " 80x" << 80;
    }
    void portIsTheNumericValueWithinRange()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        Settings s;
        s.pub_Port = text;
        QCOMPARE(int(orbelPort(s)), port);
    }

    void openConnectionIsReusedForThePrimary()
    {
        LineServer server;
        QVERIFY(server.listen());
        OrbelConnection connection(nullptr, kLimit);
        QStringList shown;
        const Settings s = servers(kPrimary, "", server.port());
        for (const QByteArray& line : {QByteArray("one\r\n"), QByteArray("two\r\n")}) {
            QVERIFY(connection.EstablishConnection(s, [&](const QString& t) { shown << t; }));
            QVERIFY(connection.writeLine(line));
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.received(), QByteArray("one\r\ntwo\r\n"), 3000);
        QCOMPARE(server.connections(), 1);
        QCOMPARE(connection.remoteAddress(), kPrimary);
        QVERIFY(shown.isEmpty());

        // The same host on another port is another server: the next line goes there.
        LineServer moved;
        QVERIFY(moved.listen());
        QVERIFY(connection.EstablishConnection(servers(kPrimary, "", moved.port()), {}));
        QVERIFY(connection.writeLine("three\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(moved.received(), QByteArray("three\r\n"), 3000);
        QCOMPARE(server.received(), QByteArray("one\r\ntwo\r\n"));
    }

    // The server went away and came back between two actions, and the client
    // had no event loop turn to learn of it: the next line must still arrive.
    void lineAfterServerRestartIsNotLost_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("graceful");
        QTest::addColumn<bool>("resetAtSend");
        QTest::newRow("connection reset by the server") << false << false << false;
        QTest::newRow("connection closed by the server") << false << true << false;
        QTest::newRow("server restarted on the same port") << true << false << false;
        QTest::newRow("server restarted, connections closed") << true << true << false;
        QTest::newRow("reset found by the send itself") << false << false << true;
    }
    void lineAfterServerRestartIsNotLost()
    {
        QFETCH(bool, restart);
        QFETCH(bool, graceful);
        QFETCH(bool, resetAtSend);
        auto server = std::make_unique<LineServer>();
        QVERIFY(server->listen());
        const quint16 port = server->port();
        const Settings s = servers(kPrimary, "", port);
        OrbelConnection connection(nullptr, kLimit);
        if (resetAtSend)
            connection.setSocketCalls(::resetAtSend(1));
        QVERIFY(connection.EstablishConnection(s, {}));
        QVERIFY(connection.writeLine("first\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(server->received(), QByteArray("first\r\n"), 3000);

        if (resetAtSend) {
            // The server notices nothing; the line goes once, on a new connection.
            server->take();
            QVERIFY(connection.EstablishConnection(s, {}));
            QVERIFY(connection.writeLine("second\r\n"));
            QTRY_COMPARE_WITH_TIMEOUT(server->connections(), 2, 3000);
            QTRY_COMPARE_WITH_TIMEOUT(server->received(), QByteArray("second\r\n"), 3000);
            QTest::qWait(50);
            QCOMPARE(server->received(), QByteArray("second\r\n"));
            return;
        }
        if (restart) {
            server->stop(graceful);
            server = std::make_unique<LineServer>();
            QVERIFY(server->listen(port));
        } else {
            const int before = server->connections();
            server->stop(graceful);
            QVERIFY(server->listen(port));
            QCOMPARE(server->connections(), before);
        }
        server->take();
        QVERIFY(connection.EstablishConnection(s, {}));
        QVERIFY(connection.writeLine("second\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(server->received(), QByteArray("second\r\n"), 3000);
    }

    // The name is looked up, and each of its addresses tried in turn: on most
    // systems "localhost" gives ::1 first, where nothing listens here.
    void serverByNameIsFound()
    {
        LineServer server;
        QVERIFY(server.listen());
        OrbelConnection connection(nullptr, kLimit);
        QVERIFY(connection.EstablishConnection(servers("localhost", "", server.port()), {}));
        QCOMPARE(connection.remoteAddress(), kPrimary);
        QVERIFY(connection.writeLine("by name\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(server.received(), QByteArray("by name\r\n"), 3000);
    }

    // A server that stops reading: once the buffers are full a write returns
    // after its bounded wait with the rest of the line still held, and all of
    // it follows, in order, when the server reads again.
    void slowServerGetsEveryLineWholeAndInOrder()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress(kPrimary), 0));
        OrbelConnection connection(nullptr, kLimit);
        QVERIFY(connection.EstablishConnection(servers(kPrimary, "", listener.serverPort()), {}));
        QVERIFY(listener.waitForNewConnection(3000));
        std::unique_ptr<QTcpSocket> peer(listener.nextPendingConnection());
        peer->setReadBufferSize(4096); // the rest stays in the system's buffers

        QByteArray sent;
        bool blocked = false;
        for (int i = 0; i < 2000 && !blocked; ++i) {
            const QByteArray line = "line " + QByteArray::number(i) + ' ' +
                                    QByteArray(16000, char('a' + i % 26)) + "\r\n";
            QElapsedTimer clock;
            clock.start();
            QVERIFY(connection.writeLine(line));
            blocked = clock.elapsed() > 500;
            QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
            sent += line;
        }
        QVERIFY2(blocked, "the buffers never filled");
        QVERIFY(connection.writeLine("last\r\n"));
        sent += "last\r\n";

        peer->setReadBufferSize(0); // reads everything again
        QByteArray received;
        QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll(), received.size() >= sent.size()),
                                 20000);
        QCOMPARE(received.size(), sent.size());
        QVERIFY(received == sent);
    }

    void backupIsTriedOnceAndThePrimaryFirstAgain()
    {
        const quint16 port = LineServer::freePort(kPrimary);
        LineServer backup(kBackup);
        QVERIFY(backup.listen(port));
        const Settings s = servers(kPrimary, kBackup, port);
        OrbelConnection connection(nullptr, kLimit);
        QStringList shown;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(connection.EstablishConnection(s, [&](const QString& t) { shown << t; }));
        // A refused primary still has its full time.
        QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(shown, QStringList{"Versuche Orbel2"});
        QCOMPARE(connection.remoteAddress(), kBackup);
        QVERIFY(connection.writeLine("to backup\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(backup.received(), QByteArray("to backup\r\n"), 3000);

        // The primary is back: the next action goes there, not to the open backup.
        LineServer primary(kPrimary);
        QVERIFY(primary.listen(port));
        shown.clear();
        QVERIFY(connection.EstablishConnection(s, [&](const QString& t) { shown << t; }));
        QCOMPARE(connection.remoteAddress(), kPrimary);
        QVERIFY(connection.writeLine("to primary\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(primary.received(), QByteArray("to primary\r\n"), 3000);
        QVERIFY(shown.isEmpty());
        QCOMPARE(backup.received(), QByteArray("to backup\r\n"));
    }

    void failureTakesTheFullTimeOfEachServer_data()
    {
        QTest::addColumn<QString>("backup");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("late");
        QTest::newRow("no backup") << "" << 1 << false;
        QTest::newRow("one-character backup") << "x" << 1 << false;
        QTest::newRow("backup down too") << kBackup << 2 << false;
        QTest::newRow("connect completes after the limit") << "" << 1 << true;
    }
    void failureTakesTheFullTimeOfEachServer()
    {
        QFETCH(QString, backup);
        QFETCH(int, attempts);
        QFETCH(bool, late);
        LineServer primary;
        const quint16 port = LineServer::freePort(kPrimary);
        const Settings s = servers(kPrimary, backup, port);
        OrbelConnection connection(nullptr, kLimit);
        if (late) {
            QVERIFY(primary.listen(port));
            connection.setSocketCalls(connectingLate());
        }
        QStringList shown;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!connection.EstablishConnection(s, [&](const QString& t) { shown << t; }));
        QVERIFY(clock.elapsed() >= attempts * 290);
        QCOMPARE(shown.size(), attempts - 1);
        QVERIFY(!connection.isConnected());
        QVERIFY(!connection.writeLine("lost\r\n"));
        QTest::qWait(50);
        QCOMPARE(primary.received(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(ConnectionTest)
#include "connection_test.moc"
