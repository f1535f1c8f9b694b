// The clipboard under load: a megabyte of text, and a new command every 10 ms.
// Every command the client takes is sent once, in order; a command that stays
// on the clipboard through a tick while its button is usable is taken.
#include "client/call/clipboardcommand.h"
#include "faulttesting.h"

#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

using namespace zelpho;

namespace {
const QByteArray kAnswer = "lineanswer##benutzer1##geheim##\r\n";
const QByteArray kDrop = "linedrop##benutzer1##geheim##201\r\n";

// A megabyte of what people copy: words, digits, blanks, brackets, line breaks.
QString megabyteOfText()
{
    QRandomGenerator random(7);
    const QString alphabet = "abcdefghijklmnopqrstuvwxyzABCXYZ0123456789   ()-./+\n\t";
    QString text;
    text.reserve(1 << 20);
    while (text.size() < (1 << 20))
        text += alphabet.at(random.bounded(int(alphabet.size())));
    return text;
}

int floodSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ZELPHO_FLOOD_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 3;
}

struct Command
{
    QString text;
    QByteArray line;
    const char* button;
};

Command command(int n)
{
    switch (n % 3) {
    case 0: {
        const QByteArray digits = QByteArray::number(n).rightJustified(6, '0');
        return {":%0301 " + QString::fromLatin1(digits),
                "linemakecall##benutzer1##geheim##201##zelpho00301" + digits + "\r\n", "btnWahl"};
    }
    case 1:
        return {":%t", kDrop, "btnTrennen"};
    default:
        return {":%a", kAnswer, "btnAbheben"};
    }
}
} // namespace

class FloodTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<LineServer> server;
    std::unique_ptr<Client> c;

private slots:
    void initTestCase() { qputenv("USER", "mac1"); }
    void init()
    {
        server = std::make_unique<LineServer>();
        QVERIFY(server->listen());
        c = std::make_unique<Client>();
        c->writeSettings(serverSettings(server->port()));
        c->open();
    }
    void cleanup()
    {
        c.reset();
        server.reset();
    }

    void megabyteOnTheClipboard_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("clipboard button") << "button";
        QTest::newRow("dial command after a megabyte") << "command at the end";
        QTest::newRow("dial command before a megabyte") << "command at the start";
        QTest::newRow("no command, a tick over it") << "tick";
    }
    void megabyteOnTheClipboard()
    {
        QFETCH(QString, how);
        const QString text = megabyteOfText();
        QElapsedTimer clock;
        clock.start();
        QString copied = text;
        if (how == "command at the end")
            copied = text + ":%0301 234567";
        else if (how == "command at the start")
            copied = ":%0301 234567" + text;
        if (how == "button") {
            c->clipboard.copy(text);
            pressNow(*c, "btnClip");
        } else if (how == "command at the end" || how == "command at the start") {
            c->clipboard.copy(copied);
        } else {
            c->clipboard.copy(text);
            c->child<QTimer>("Popocatepetel")->setInterval(10);
            QTest::qWait(100);
        }
        const qint64 took = clock.elapsed();
        qInfo("%s: %lld ms", qPrintable(how), took);
        QVERIFY2(took < 10000, qPrintable(QString::number(took)));

        if (how == "tick") {
            QCOMPARE(c->clipboard.text(), text); // no command: left alone
            QCOMPARE(server->connections(), 0);
            return;
        }
        QCOMPARE(c->clipboard.text(), how == "button" ? text : clipboardCommandLeftover(copied));
        if (how == "command at the end") {
            QTRY_COMPARE_WITH_TIMEOUT(
                server->received(),
                QByteArray("linemakecall##benutzer1##geheim##201##zelpho00301234567\r\n"), 3000);
        } else {
            // The text is the number (as far as the number field holds it):
            // some 200,000 digits, more than any number has. Refused with the
            // bound named in the status line; no line reaches the server.
            QTRY_VERIFY_WITH_TIMEOUT(c->status().contains("64"), 5000);
            QTest::qWait(100);
            QCOMPARE(server->received(), QByteArray());
            return;
        }
        QCOMPARE(c->status(), QString("127.0.0.1"));
    }

    // A new command every 10 ms. The first row keeps the window's own timers;
    // the second makes the watcher look every 15 ms and the buttons usable
    // again after 10 ms, so that most commands are taken and ticks take many.
    void commandEvery10ms_data()
    {
        QTest::addColumn<int>("tickMs");
        QTest::addColumn<int>("buttonMs");
        QTest::newRow("the window's timers") << 0 << 0;
        QTest::newRow("quick timers") << 15 << 10;
    }
    void commandEvery10ms()
    {
        QFETCH(int, tickMs);
        QFETCH(int, buttonMs);
        if (tickMs > 0)
            c->child<QTimer>("Popocatepetel")->setInterval(tickMs);
        if (buttonMs > 0)
            for (const char* name : {"Timer1", "Timer2", "Timer3", "Timer4"})
                c->child<QTimer>(name)->setInterval(buttonMs);

        QList<int> taken; // commands the watcher took, in order
        int current = -1; // the command on the clipboard
        int missed = 0;   // commands a tick left although their button was usable
        int ticks = 0;
        auto noteTaken = [&] {
            if (current >= 0 && !parseClipboardCommand(c->clipboard.text())) {
                taken << current;
                current = -1;
            }
        };
        // Runs after the watcher's own look at each tick.
        connect(c->child<QTimer>("Popocatepetel"), &QTimer::timeout, this, [&] {
            ++ticks;
            noteTaken();
            if (current >= 0 && c->button(command(current).button)->isEnabled())
                ++missed;
        });

        int next = 0;
        QTimer writer;
        writer.setTimerType(Qt::PreciseTimer);
        writer.setInterval(10);
        connect(&writer, &QTimer::timeout, this, [&] {
            noteTaken();
            // Something else first, as a user copies anew: the same command
            // again right after it was taken is a clipboard manager's put-back.
            c->clipboard.copy(QStringLiteral("note %1").arg(next));
            current = next++;
            c->clipboard.copy(command(current).text);
            noteTaken();
        });
        const int seconds = floodSeconds();
        QElapsedTimer clock;
        clock.start();
        writer.start();
        QTest::qWait(seconds * 1000);
        writer.stop();
        // The last command stays: it is taken at the latest at the tick after
        // its button is usable again.
        QTRY_VERIFY_WITH_TIMEOUT((noteTaken(), current < 0), 3000);

        QByteArray expected;
        for (int n : taken)
            expected += command(n).line;
        QTRY_COMPARE_WITH_TIMEOUT(server->received().size(), expected.size(), 5000);
        QTest::qWait(50);
        qInfo("%d commands in %lld ms, %d taken, %d ticks, %d bytes sent", next, clock.elapsed(),
              int(taken.size()), ticks, int(expected.size()));
        QCOMPARE(server->received(), expected);
        QCOMPARE(missed, 0);
        QVERIFY(next >= seconds * 50); // the flood really came
        QVERIFY(taken.size() >= seconds);
        for (int i = 1; i < taken.size(); ++i)
            QVERIFY(taken.at(i) > taken.at(i - 1)); // each once, in order
        QVERIFY(c->messages.isEmpty());
    }
};

QTEST_MAIN(FloodTest)
#include "flood_test.moc"
