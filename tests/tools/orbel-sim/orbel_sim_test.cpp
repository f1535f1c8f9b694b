// The real orbel-sim program on a loopback port, driven by real sockets.
#include "process.h"

#include <QDeadlineTimer>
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
    QVERIFY2(sim.waitFor(QStringLiteral("drop  user \"benutzer1\"  password \\*\\*\\*  line \"201\"")),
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
    QCOMPARE(sim.matches(QRegularExpression(QStringLiteral("malformed: line longer than 4096"))), 1);

    // Short garbage lines, each flagged on its own line of output.
    const QByteArray shortGarbage = QByteArray("\xff\xfe") + '\0' +
                                    "\x01\r\n##\r\nlinedrop##u##geheim\r\n\x1b]0;owned\x07\r\n";
    QVERIFY(send(*client, shortGarbage));
    QVERIFY2(sim.waitFor(QStringLiteral("malformed: "), 5), qPrintable(sim.m_output.right(2000)));
    QVERIFY(!sim.m_output.contains(QChar(0x1b)));
    QVERIFY(!sim.m_output.contains(QStringLiteral("geheim")));

    // Gone in the middle of a line: flagged, and the next client is served.
    QVERIFY(send(*client, "lineanswer##u##geheim"));
    client.reset();
    QVERIFY(sim.waitFor(QStringLiteral("malformed: connection closed inside a line .*\"lineanswer##u##\\*\\*\\*\"")));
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
    QVERIFY(send(*client, "lineanswer##benutzer1##geheim##\r\nlinedrop##benutzer1##geheim##201\r\n"));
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

QTEST_GUILESS_MAIN(OrbelSimTest)
#include "orbel_sim_test.moc"
