// The real orbel-sim program on a loopback port, driven by real sockets.
#include "process.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

constexpr int kWaitMs = 10000;

class Sim
{
public:
    explicit Sim(QStringList extra = {})
    {
        m_process.setProgram(QStringLiteral(ORBEL_SIM_BIN));
        m_process.setArguments(QStringList{"--port", "0", "--far-end-delay", "200"} + extra);
        m_process.start();
    }
    ~Sim()
    {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }

    // Reads the output until `pattern` has matched `count` lines, or the deadline passes.
    bool waitFor(const QString& pattern, int count = 1)
    {
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
            if (matches(re) >= count)
                return true;
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(50);
        }
    }
    int matches(const QRegularExpression& re) const
    {
        int n = 0;
        for (auto it = re.globalMatch(m_output); it.hasNext(); it.next())
            ++n;
        return n;
    }

    quint16 port()
    {
        if (!waitFor(QStringLiteral("listening on 127\\.0\\.0\\.1:\\d+$")))
            return 0;
        static const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        return static_cast<quint16>(re.match(m_output).captured(1).toUInt());
    }

    QProcess m_process;
    QString m_output;
};

std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket->waitForConnected(kWaitMs))
        return nullptr;
    return socket;
}

bool send(QTcpSocket& socket, const QByteArray& bytes)
{
    if (socket.write(bytes) != bytes.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kWaitMs))
            return false;
    return true;
}

} // namespace

class OrbelSimTest : public QObject
{
    Q_OBJECT
private slots:
    void manyClientsAtOnceEveryLinePrinted();
    void lineSplitAcrossWrites();
    void garbageIsFlaggedAndTheServerGoesOn();
    void lineStatesAndLog();
    void badOptionsAreRefused_data();
    void badOptionsAreRefused();
    void connectionsBeyondTheCapAreClosedAndReported();
    void silentConnectionsAreClosedAfterTheIdleTimeout();
    void manyLineNamesKeepMemoryBounded();
    void floodsOfMalformedLinesAreSummedUp();
    void aPasswordWithHashesIsMaskedWhole();
};

void OrbelSimTest::manyClientsAtOnceEveryLinePrinted()
{
    Sim sim;
    const quint16 port = sim.port();
    QVERIFY2(port != 0, qPrintable(sim.m_output));
    constexpr int kClients = 20;
    constexpr int kLinesEach = 5;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.push_back(connectTo(port));
        QVERIFY(clients.back());
    }
    // Interleaved: every client has a connection open while the others write.
    for (int i = 0; i < kLinesEach; ++i)
        for (int c = 0; c < kClients; ++c) {
            const QByteArray line = QStringLiteral("linemakecall##user%1##geheim##%1##zelpho%2\r\n")
                                        .arg(c)
                                        .arg(1000 + c * 10 + i)
                                        .toUtf8();
            QVERIFY(send(*clients[c], line));
        }
    QVERIFY2(sim.waitFor(QStringLiteral(" make call  user \"user\\d+\"  password \\*\\*\\*"),
                         kClients * kLinesEach),
             qPrintable(sim.m_output));
    for (int c = 0; c < kClients; ++c)
        for (int i = 0; i < kLinesEach; ++i) {
            const QString number = QString::number(1000 + c * 10 + i);
            QVERIFY2(sim.m_output.contains(
                         QStringLiteral("user \"user%1\"  password ***  line \"%1\"  number \"%2\"")
                             .arg(c)
                             .arg(number)),
                     qPrintable(number));
        }
    QVERIFY(!sim.m_output.contains(QStringLiteral("geheim")));
    QVERIFY(!sim.m_output.contains(QStringLiteral("malformed")));
    clients.clear();
    QVERIFY(sim.waitFor(QStringLiteral("disconnected$"), kClients));
}

void OrbelSimTest::lineSplitAcrossWrites()
{
    Sim sim;
    const quint16 port = sim.port();
    QVERIFY(port != 0);
    auto client = connectTo(port);
    QVERIFY(client);
    const QByteArray stream = "linemakecall##benutzer1##geheim##201##zelpho0301234567\r\n"
                              "linedrop##benutzer1##geheim##201\r\n";
    // Cut inside the password, between CR and LF, and inside the second word.
    qsizetype from = 0;
    for (const qsizetype cut : {5, 25, 57, 58, 64}) {
        QVERIFY(send(*client, stream.sliced(from, cut - from)));
        from = cut;
        QThread::msleep(20); // each piece a segment of its own
    }
    QVERIFY(send(*client, stream.sliced(64)));
    QVERIFY2(
        sim.waitFor(QStringLiteral("drop  user \"benutzer1\"  password \\*\\*\\*  line \"201\"")),
        qPrintable(sim.m_output));
    QVERIFY(sim.m_output.contains(QStringLiteral(
        "make call  user \"benutzer1\"  password ***  line \"201\"  number \"0301234567\"")));
    QVERIFY(!sim.m_output.contains(QStringLiteral("malformed")));
    QVERIFY(!sim.m_output.contains(QStringLiteral("geheim")));
}

void OrbelSimTest::garbageIsFlaggedAndTheServerGoesOn()
{
    Sim sim;
    const quint16 port = sim.port();
    QVERIFY(port != 0);
    auto client = connectTo(port);
    QVERIFY(client);
    // 8 MiB of random bytes without a single line end, then a good line.
    QByteArray noise(8 * 1024 * 1024, '\0');
    QRandomGenerator random(4711);
    for (char& c : noise) {
        c = static_cast<char>(random.bounded(256));
        if (c == '\n')
            c = 'x';
    }
    QVERIFY(send(*client, noise));
    QVERIFY(send(*client, "\r\nlinedrop######201\r\n"));
    QVERIFY2(sim.waitFor(QStringLiteral("drop  user \"\"  password \\(none\\)  line \"201\"")),
             qPrintable(sim.m_output.left(2000)));
    QCOMPARE(sim.matches(QRegularExpression(QStringLiteral("malformed: line longer than 4096"))),
             1);

    // Short garbage lines, each flagged on its own line of output.
    const QByteArray shortGarbage =
        QByteArray("\xff\xfe") + '\0' + "\x01\r\n##\r\nlinedrop##u##geheim\r\n\x1b]0;owned\x07\r\n";
    QVERIFY(send(*client, shortGarbage));
    QVERIFY2(sim.waitFor(QStringLiteral("malformed: "), 5), qPrintable(sim.m_output.right(2000)));
    QVERIFY(!sim.m_output.contains(QChar(0x1b)));
    QVERIFY(!sim.m_output.contains(QStringLiteral("geheim")));

    // Gone in the middle of a line: flagged, and the next client is served.
    QVERIFY(send(*client, "lineanswer##u##geheim"));
    client.reset();
    QVERIFY(sim.waitFor(QStringLiteral(
        "malformed: connection closed inside a line .*\"lineanswer##u##\\*\\*\\*\"")));
    auto next = connectTo(port);
    QVERIFY(next);
    QVERIFY(send(*next, "lineanswer######202\r\n"));
    QVERIFY2(sim.waitFor(QStringLiteral("answer .* line \"202\"  \\| 202: idle -> talking")),
             qPrintable(sim.m_output.right(2000)));
    QCOMPARE(sim.m_process.state(), QProcess::Running);
}

void OrbelSimTest::lineStatesAndLog()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    Sim sim({QStringLiteral("--log"), logPath});
    const quint16 port = sim.port();
    QVERIFY(port != 0);
    auto client = connectTo(port);
    QVERIFY(client);
    QVERIFY(send(*client, "linemakecall##benutzer1##geheim##201##zelpho0301234567\r\n"));
    QVERIFY(sim.waitFor(QStringLiteral("number \"0301234567\"  \\| 201: idle -> dialling$")));
    QVERIFY2(sim.waitFor(QStringLiteral("201: dialling -> talking \\(the far end answered\\)$")),
             qPrintable(sim.m_output));
    // An answer of a logged-in user names no line: the user's line is meant.
    QVERIFY(
        send(*client, "lineanswer##benutzer1##geheim##\r\nlinedrop##benutzer1##geheim##201\r\n"));
    QVERIFY(sim.waitFor(QStringLiteral("201: talking \\(unchanged\\)$")));
    QVERIFY(sim.waitFor(QStringLiteral("201: talking -> idle$")));

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    for (const QString& line : sim.m_output.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(logged.contains(line), qPrintable(line));
    QVERIFY(!logged.contains(QStringLiteral("geheim")));
}

void OrbelSimTest::badOptionsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("host name") << QStringList{"--listen", "example.invalid"} << "IP address";
    QTest::newRow("port too big") << QStringList{"--port", "70000"} << "--port";
    QTest::newRow("port not a number") << QStringList{"--port", "51o4"} << "--port";
    QTest::newRow("negative delay") << QStringList{"--far-end-delay", "-1"} << "--far-end-delay";
    QTest::newRow("stray argument") << QStringList{"5104"} << "unexpected argument";
    QTest::newRow("no connections") << QStringList{"--max-connections", "0"} << "--max-connections";
    QTest::newRow("negative idle timeout")
        << QStringList{"--idle-timeout", "-5"} << "--idle-timeout";
    QTest::newRow("idle timeout beyond a day")
        << QStringList{"--idle-timeout", "86401"} << "--idle-timeout";
    QTest::newRow("one line") << QStringList{"--max-lines", "1"} << "--max-lines";
}

void OrbelSimTest::badOptionsAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const zelpho::testing::ProcessRun run =
        zelpho::testing::runProcess(QStringLiteral(ORBEL_SIM_BIN), arguments,
                                    QProcessEnvironment::systemEnvironment(), kWaitMs);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

namespace {

// Resident memory of a process in KiB, from /proc; -1 where there is none.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

bool closedByPeer(QTcpSocket& socket)
{
    return socket.state() == QAbstractSocket::UnconnectedState ||
           socket.waitForDisconnected(kWaitMs);
}

} // namespace

void OrbelSimTest::connectionsBeyondTheCapAreClosedAndReported()
{
    Sim sim({"--max-connections", "3"});
    const quint16 port = sim.port();
    QVERIFY(port != 0);
    std::vector<std::unique_ptr<QTcpSocket>> served;
    for (int i = 0; i < 3; ++i) {
        served.push_back(connectTo(port));
        QVERIFY(served.back());
    }
    QVERIFY(sim.waitFor(QStringLiteral("connected from"), 3));
    std::vector<std::unique_ptr<QTcpSocket>> refused;
    for (int i = 0; i < 4; ++i) {
        refused.push_back(connectTo(port));
        QVERIFY(refused.back());
        QVERIFY(closedByPeer(*refused.back()));
    }
    QVERIFY(
        sim.waitFor(QStringLiteral("refused a connection from 127\\.0\\.0\\.1:\\d+: 3 connections "
                                   "are open, the limit \\(--max-connections\\)")));
    QCOMPARE(sim.matches(QRegularExpression(QStringLiteral("refused a connection"))), 1);
    // The served ones still work; when one goes, its place is free again.
    QVERIFY(send(*served[0], "linedrop######201\r\n"));
    QVERIFY(sim.waitFor(QStringLiteral("drop .* line \"201\"")));
    served[2].reset();
    QVERIFY(sim.waitFor(QStringLiteral("\\.\\.\\. 3 more connections were refused at the limit")));
    auto next = connectTo(port);
    QVERIFY(next);
    QVERIFY(send(*next, "linedrop######202\r\n"));
    QVERIFY2(sim.waitFor(QStringLiteral("drop .* line \"202\"")), qPrintable(sim.m_output));
}

void OrbelSimTest::silentConnectionsAreClosedAfterTheIdleTimeout()
{
    Sim sim({"--idle-timeout", "1"});
    const quint16 port = sim.port();
    QVERIFY(port != 0);
    auto talker = connectTo(port);
    auto silent = connectTo(port);
    auto dribbler = connectTo(port);
    QVERIFY(talker && silent && dribbler);
    QElapsedTimer clock;
    clock.start();
    // Talking keeps a connection; silence for a second ends it, and so do
    // bytes that never make a line, however often they come.
    for (int i = 0; i < 10; ++i) {
        QVERIFY(send(*talker, "linedrop######201\r\n"));
        if (dribbler->state() == QAbstractSocket::ConnectedState) {
            dribbler->write("l");
            dribbler->flush();
        }
        QTest::qWait(300);
    }
    QCOMPARE(dribbler->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(sim.waitFor(QStringLiteral("#3 closing: idle for 1 s \\(--idle-timeout\\)")));
    QVERIFY(closedByPeer(*silent));
    QVERIFY(clock.elapsed() >= 900);
    QCOMPARE(talker->state(), QAbstractSocket::ConnectedState);
    QVERIFY(sim.waitFor(QStringLiteral("#2 closing: idle for 1 s \\(--idle-timeout\\)")));
    QVERIFY(closedByPeer(*talker));
    QVERIFY(sim.waitFor(QStringLiteral("#1 disconnected")));
}

void OrbelSimTest::manyLineNamesKeepMemoryBounded()
{
    Sim sim;
    const quint16 port = sim.port();
    QVERIFY(port != 0);
    auto client = connectTo(port);
    QVERIFY(client);
    // Long distinct names for the line and the user: 20,000 of them would take
    // some 80 MB if every one were kept.
    const QByteArray pad(1000, 'x');
    // The server's output is drained while the lines go, or it would stop
    // reading once the pipe is full.
    auto burst = [&](int from, int to) {
        QByteArray lines;
        for (int i = from; i < to; ++i)
            lines += "linedrop##u" + QByteArray::number(i) + pad + "##pw##L" +
                     QByteArray::number(i) + pad + "\r\n";
        client->write(lines);
        const QString last = QStringLiteral("line \"L%1x").arg(to - 1);
        QString tail;
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            client->waitForBytesWritten(5);
            sim.m_process.waitForReadyRead(5);
            tail += QString::fromUtf8(sim.m_process.readAllStandardOutput());
            if (tail.contains(last))
                return true;
            tail = tail.right(4096);
        }
        return false;
    };
    QVERIFY2(burst(0, 2000), qPrintable(sim.m_output.right(1000)));
    const qint64 warm = residentKiB(sim.m_process.processId());
    if (warm < 0)
        QSKIP("no /proc to measure memory");
    QVERIFY(burst(2000, 20000));
    const qint64 grown = residentKiB(sim.m_process.processId()) - warm;
    qInfo("orbel-sim: resident memory grew by %lld KiB over 18,000 new line names", grown);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back in its quarantine, so resident
    // memory says nothing here; its leak check covers this build instead.
#else
    QVERIFY2(grown < 16 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown)));
#endif
    // The book still works: an old line comes back as new, a recent one is known.
    QVERIFY(send(*client, "linemakecall######L19999" + pad + "##zelphoL19998" + pad + "\r\n"));
    QVERIFY2(sim.waitFor(QStringLiteral("L19998x+\\.\\.\\.: idle -> ringing")),
             qPrintable(sim.m_output.right(600)));
}

void OrbelSimTest::floodsOfMalformedLinesAreSummedUp()
{
    Sim sim;
    const quint16 port = sim.port();
    QVERIFY(port != 0);
    auto client = connectTo(port);
    QVERIFY(client);
    // A megabyte of bare line feeds: a million empty lines.
    QVERIFY(send(*client, QByteArray(1024 * 1024, '\n')));
    QVERIFY(send(*client, "linedrop######201\r\n"));
    QVERIFY(sim.waitFor(QStringLiteral("drop .* line \"201\"")));
    QCOMPARE(sim.matches(QRegularExpression(QStringLiteral("malformed: empty line"))), 10);
    // The rest, in summaries of at most 100,000 and the remainder.
    qint64 summed = 0;
    const QRegularExpression summary(QStringLiteral("#1 \\.\\.\\. (\\d+) more malformed lines"));
    for (auto it = summary.globalMatch(sim.m_output); it.hasNext();)
        summed += it.next().captured(1).toLongLong();
    QCOMPARE(summed, 1024 * 1024 - 10);
    QVERIFY2(sim.m_output.size() < 64 * 1024, qPrintable(QString::number(sim.m_output.size())));
    // A good line ends the run: the next garbage is reported in full again.
    QVERIFY(send(*client, "nonsense\r\n"));
    QVERIFY(sim.waitFor(QStringLiteral("malformed: unknown command word \"nonsense\"")));
}

void OrbelSimTest::aPasswordWithHashesIsMaskedWhole()
{
    Sim sim;
    const quint16 port = sim.port();
    QVERIFY(port != 0);
    auto client = connectTo(port);
    QVERIFY(client);
    QVERIFY(send(*client, "linemakecall##benutzer1##ge##he##im##201##zelpho030\r\n"
                          "linedrop##benutzer1##geh##eim##201\r\n"
                          "lineanswer##benutzer1##gehe##im####\r\n"));
    QVERIFY(sim.waitFor(QStringLiteral("malformed: "), 3));
    for (const char* piece : {"ge", "he", "im", "geh", "eim", "gehe"})
        QVERIFY2(!sim.m_output.contains(QStringLiteral("##%1").arg(piece)), piece);
    QCOMPARE(sim.matches(QRegularExpression(
                 QStringLiteral("\"line(makecall|drop|answer)##benutzer1##\\*\\*\\*\"$"),
                 QRegularExpression::MultilineOption)),
             3);
}

QTEST_GUILESS_MAIN(OrbelSimTest)
#include "orbel_sim_test.moc"
