// A long run against the real orbel-sim: thousands of dials, answers and
// hang-ups in a row. Every line reaches the server once and in order, and the
// client's memory stays where it was after the warm-up.
#include "faulttesting.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace zelpho;

namespace {
constexpr int kWarmUp = 500;

int soakActions()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ZELPHO_SOAK_ACTIONS", &ok);
    return ok && n > kWarmUp ? n : 10000;
}

// What orbel-sim prints for the line of action `n` of the rotation.
QString expectedEntry(int n)
{
    switch (n % 3) {
    case 0:
        return "make call user \"benutzer1\" line \"201\" number \"00301" +
               QString::number(n).rightJustified(6, '0') + "\"";
    case 1:
        return "answer user \"benutzer1\" line \"\"";
    default:
        return "drop user \"benutzer1\" line \"201\"";
    }
}

// The command entries of the sim's log, reduced to verb, user, line and
// number ("#1 make call  user ..." without time, connection, password and
// line states), and everything it flagged.
struct SimLog
{
    QStringList entries;
    QStringList problems;
    QSet<QString> connections;
};

SimLog readLog(const QString& path)
{
    static const QRegularExpression command(R"(^\S+ (#\d+) ((?:make call|answer|drop) .*?)  \| )");
    static const QRegularExpression password(R"(  password \S+)");
    SimLog log;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return log;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QRegularExpressionMatch m = command.match(line);
        if (m.hasMatch()) {
            log.connections.insert(m.captured(1));
            QString entry = m.captured(2);
            entry.remove(password);
            entry.replace("  ", " ");
            log.entries << entry;
        } else if (line.contains("malformed")) {
            log.problems << line;
        }
    }
    return log;
}
} // namespace

class SoakTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("USER", "mac1"); }

    void thousandsOfActionsAgainstOrbelSim()
    {
        QTemporaryDir simDir;
        const QString logPath = simDir.filePath("orbel-sim.log");
        QProcess sim;
        sim.setProgram(QStringLiteral(ORBEL_SIM_BIN));
        sim.setArguments({"--listen", "127.0.0.1", "--port", "0", "--log", logPath});
        sim.setStandardOutputFile(QProcess::nullDevice());
        sim.start();
        QVERIFY(sim.waitForStarted(5000));
        // The first log line names the port.
        quint16 port = 0;
        static const QRegularExpression listening(R"(listening on 127\.0\.0\.1:(\d+))");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile f(logPath);
                if (!f.open(QIODevice::ReadOnly))
                    return false;
                const QRegularExpressionMatch m = listening.match(QString::fromUtf8(f.readLine()));
                port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
                return port != 0;
            }(),
            5000);

        Client c;
        c.writeSettings(serverSettings(port));
        c.open();

        const int total = soakActions();
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < kWarmUp; ++n)
            runRotation(c, n);
        QCoreApplication::processEvents();
        const qint64 rssWarm = residentBytes();
        for (int n = kWarmUp; n < total; ++n) {
            runRotation(c, n);
            // Now and then the event loop runs, as it does between a user's presses.
            if (n % 100 == 0)
                QCoreApplication::processEvents();
            if (c.status() != "127.0.0.1")
                QFAIL(qPrintable(QString("action %1: %2").arg(n).arg(c.status())));
        }
        QCoreApplication::processEvents();
        const qint64 rssEnd = residentBytes();
        const qint64 took = clock.elapsed();

        QStringList expected;
        for (int n = 0; n < total; ++n)
            expected << expectedEntry(n);
        SimLog log;
        QTRY_VERIFY_WITH_TIMEOUT((log = readLog(logPath)).entries.size() >= total, 20000);
        qInfo("%d actions in %lld ms (%.3f ms each); RSS %.2f MiB after %d, %.2f MiB at the end "
              "(%+lld KiB); %d connection(s)",
              total, took, double(took) / total, rssWarm / 1048576.0, kWarmUp, rssEnd / 1048576.0,
              (rssEnd - rssWarm) / 1024, int(log.connections.size()));
        QVERIFY2(log.problems.isEmpty(), qPrintable(log.problems.join('\n')));
        QCOMPARE(log.entries.size(), total);
        for (int n = 0; n < total; ++n)
            if (log.entries.at(n) != expected.at(n))
                QFAIL(qPrintable(QString("line %1: %2, expected %3")
                                     .arg(n)
                                     .arg(log.entries.at(n), expected.at(n))));
        QCOMPARE(log.connections.size(), 1);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer holds freed memory back in its quarantine, so resident
        // memory says nothing here; its leak check covers this build instead.
#else
        QVERIFY2(rssEnd - rssWarm < 1024 * 1024,
                 qPrintable(QString("grew by %1 KiB").arg((rssEnd - rssWarm) / 1024)));
#endif
        QVERIFY(c.messages.isEmpty());

        sim.terminate();
        if (!sim.waitForFinished(3000))
            sim.kill();
        sim.waitForFinished(3000);
    }
};

QTEST_MAIN(SoakTest)
#include "soak_test.moc"
