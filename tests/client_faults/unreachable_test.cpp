// Servers that cannot be reached or never take what is written: every wait of
// the client is bounded, it waits without burning the processor, and the
// window is alive and painting afterwards.
#include "faulttesting.h"

#include <QtTest>

using namespace zelpho;

namespace {
const QString kNoConnection = "Keine Verbindung zum Orbel!";

// The window handles events again and paints what the status line says.
void checkWindowAlive(Client& c, const QString& status, const char* pressed)
{
    QLabel* label = c.child<QLabel>("Label2");
    QCOMPARE(label->text(), status);
    // The button's timer ticks: the event loop runs again.
    QTRY_VERIFY_WITH_TIMEOUT(c.button(pressed)->isEnabled(), 1500);
    PaintWatch watch(label);
    label->update();
    QTRY_VERIFY_WITH_TIMEOUT(watch.paints > 0, 1000);
    QVERIFY(hasContent(label->grab().toImage()));
    QVERIFY(hasContent(c.window->grab().toImage()));
}
} // namespace

class UnreachableTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("USER", "mac1"); }

    // One 4-second wait per row.
    void connectWaitsItsLimitQuietly_data()
    {
        QTest::addColumn<bool>("blackhole");
        QTest::newRow("refused: nothing listens") << false;
        QTest::newRow("blackhole: the connect is never answered") << true;
    }
    void connectWaitsItsLimitQuietly()
    {
        QFETCH(bool, blackhole);
        std::unique_ptr<Blackhole> hole;
        quint16 port = 0;
        if (blackhole) {
            hole = std::make_unique<Blackhole>();
            if (!hole->holds())
                QSKIP("this system answers every connect; no blackhole to be had");
            port = hole->port();
            // A connect there hangs, as it would to a host that has gone.
            Fd probe(::socket(AF_INET, SOCK_STREAM, 0));
            QVERIFY(!connectsWithin(probe, port, 500));
        } else {
            port = LineServer::freePort();
        }
        Client c;
        c.writeSettings(serverSettings(port));
        c.open();
        QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));

        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(c.button("btnAbheben"), Qt::LeftButton);
        const qint64 waited = clock.elapsed();
        const double cpu = cpuSeconds() - cpuBefore;
        qInfo("waited %lld ms, CPU %.3f s", waited, cpu);
        QVERIFY2(waited >= 3900 && waited <= 4600, qPrintable(QString::number(waited)));
        QVERIFY2(cpu < 0.2, qPrintable(QString::number(cpu)));
        checkWindowAlive(c, kNoConnection, "btnAbheben");
    }

    // Lines go to a server that takes the connection and never reads: once
    // the buffers on both sides are full, each write waits its bounded time
    // and the action returns.
    void writesToADeafServerAreBounded()
    {
        DeafServer deaf;
        QVERIFY(deaf.valid());
        Client c;
        // Long lines fill the buffers in a few thousand dials: a long password
        // makes them (a number has at most 64 digits).
        Settings settings = serverSettings(deaf.port());
        settings.pub_password = QString(2000, u'p');
        c.writeSettings(settings);
        c.open();
        QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));

        const QString number = "0301234567";
        QElapsedTimer total;
        total.start();
        qint64 slowest = 0;
        int actions = 0;
        while (total.elapsed() < 20000 && actions < 100000) {
            const double cpuBefore = cpuSeconds();
            QElapsedTimer clock;
            clock.start();
            c.number()->setText(number);
            pressNow(c, "btnWahl");
            const qint64 took = clock.elapsed();
            ++actions;
            deaf.acceptWaiting();
            QVERIFY2(took < 1600,
                     qPrintable(QString("action %1 took %2 ms").arg(actions).arg(took)));
            if (took > 500) {
                const double cpu = cpuSeconds() - cpuBefore;
                qInfo("action %d blocked %lld ms in its write, CPU %.3f s", actions, took, cpu);
                QVERIFY2(cpu < 0.2, qPrintable(QString::number(cpu)));
                slowest = took;
                break;
            }
        }
        QVERIFY2(slowest > 500, "the server's buffers never filled");
        QCOMPARE(c.number()->text(), number);
        QCOMPARE(deaf.accepted(), 1);
        checkWindowAlive(c, QStringLiteral("127.0.0.1"), "btnWahl");

        // The next action waits its bound again, and no longer.
        QElapsedTimer clock;
        clock.start();
        pressNow(c, "btnTrennen");
        QVERIFY2(clock.elapsed() < 1600, qPrintable(QString::number(clock.elapsed())));
        checkWindowAlive(c, QStringLiteral("127.0.0.1"), "btnTrennen");
    }
};

QTEST_MAIN(UnreachableTest)
#include "unreachable_test.moc"
