// Clipboard commands reaching the real main window through a fake clipboard.
#include "lineserver.h"
#include "windowtesting.h"

#include <QTimer>
#include <QtTest>

using namespace zelpho;

namespace {
// These are the exact lines the server must receive for a dial, a hang-up and an answer under the
// settings serverSettings writes. Each ends in CR LF.
const QByteArray kDial = "linemakecall##benutzer1##geheim##201##zelpho00301234567\r\n";
const QByteArray kDrop = "linedrop##benutzer1##geheim##201\r\n";
const QByteArray kAnswer = "lineanswer##benutzer1##geheim##\r\n";
} // namespace

class WatcherTest : public QObject
{
    Q_OBJECT

    LineServer* server = nullptr;
    Client* c = nullptr;

private slots:
    // A fresh server and client are made for each test function, so received bytes, connection
    // counts and clipboard write counts start from nothing. The server listens first because its
    // port goes into the client's settings.
    void init()
    {
        server = new LineServer;
        QVERIFY(server->listen());
        c = new Client;
        c->writeSettings(serverSettings(server->port()));
        c->open();
    }
    // The client goes before the server it may still be connected to.
    void cleanup()
    {
        delete c;
        delete server;
    }

    void commandIsActedOnAtOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("field");
        // The field column is what the number field must show afterwards. For example ":%030
        // 123-4567" leaves only the digits "0301234567". A trailing line break in the copied text
        // survives into the field, as the second row shows.
        QTest::newRow("dial") << ":%030 123-4567" << kDial << "0301234567";
        QTest::newRow("dial, text before the marker")
            << "Meier GmbH\n:%(030) 1234567\n" << kDial << "0301234567\n";
        // A lone "t" or "a" hangs up or answers, but text that begins with either letter and goes
        // on to a number still dials.
        QTest::newRow("dial, number beginning with t") << ":%Tel. 030 1234567" << kDial
                                                       << "0301234567";
        QTest::newRow("dial, number beginning with a") << ":%a 0301234567" << kDial
                                                       << "0301234567";
        QTest::newRow("hang up") << ":%t" << kDrop << "";
        QTest::newRow("hang up, upper case, line break") << "xyz :%T\r\n" << kDrop << "";
        QTest::newRow("answer") << ":%a" << kAnswer << "";
        QTest::newRow("answer, upper case") << ":%A " << kAnswer << "";
    }
    void commandIsActedOnAtOnce()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, sent);
        QFETCH(QString, field);
        // Setting "stale" first shows that the command overwrites the field, or empties it for
        // hang-up and answer.
        c->number()->setText("stale");
        c->clipboard.copy(text);
        // Acted on inside the change report, before any tick.
        QCOMPARE(c->clipboard.text(), QString());
        QCOMPARE(c->number()->text(), field);
        QTRY_COMPARE_WITH_TIMEOUT(server->received().size(), sent.size(), 3000);
        QCOMPARE(server->received(), sent);
        // Nothing more at the next ticks (made quick here).
        c->child<QTimer>("Popocatepetel")->setInterval(20);
        QTest::qWait(150);
        QCOMPARE(server->received(), sent);
        QCOMPARE(c->clipboard.writes(), 1);
    }

    void emptyCommandShowsTheEmptyNumberMessage()
    {
        // A marker followed only by blanks counts as a command without a number. It clears the
        // clipboard, sets the status message and never connects.
        c->clipboard.copy("Notiz:%  ");
        QCOMPARE(c->status(), QString("Bitte geben Sie eine Telefonnummer ein"));
        QCOMPARE(c->clipboard.text(), QString());
        QTest::qWait(100);
        QCOMPARE(server->connections(), 0);
    }

    void textWithoutCommandIsLeftAlone_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("text");
        QTest::newRow("picture only") << true << "";
        QTest::newRow("plain text") << false << "030 1234567";
        // A blank between ":" and "%" breaks the marker, so the text is not a command.
        QTest::newRow("marker split") << false << ": %t";
    }
    void textWithoutCommandIsLeftAlone()
    {
        QFETCH(bool, picture);
        QFETCH(QString, text);
        if (picture)
            c->clipboard.copyPicture();
        else
            c->clipboard.copy(text);
        c->child<QTimer>("Popocatepetel")->setInterval(20);
        QTest::qWait(150); // ticks too
        // Whether text or a picture, nothing without a marker is ever written back, even across
        // several quick ticks.
        QCOMPARE(c->clipboard.writes(), 0);
        QCOMPARE(c->clipboard.hasText(), !picture);
        QCOMPARE(c->clipboard.text(), text);
        QCOMPARE(server->connections(), 0);
    }

    // After a dial the dial button is disabled for a while. A dial command copied in that time is
    // not acted on at once: it stays on the clipboard until a tick finds the button enabled. The 4
    // s timeout covers about a second of disabled button plus one 1.5 s tick.
    void commandForADisabledButtonWaitsForItsTick()
    {
        c->number()->setText("0301234567");
        QTest::mouseClick(c->button("btnWahl"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server->received(), kDial, 3000);
        // After take(), received() must equal a single kDial again, so the second dial has to
        // arrive as its own line.
        server->take();
        QVERIFY(!c->button("btnWahl")->isEnabled());
        c->clipboard.copy(":%0301234567");
        QCOMPARE(c->clipboard.text(), QString(":%0301234567"));
        // The dial button is usable within a second; the watcher looks every 1.5 s.
        QTRY_COMPARE_WITH_TIMEOUT(server->received(), kDial, 4000);
        QCOMPARE(c->clipboard.text(), QString());
    }

    void keyVDialsTheClipboardOnce()
    {
        // Pressing v in the number field dials whatever the clipboard holds, even without a
        // marker. It dials exactly once, and the clipboard is left as it was.
        c->clipboard.copy("(030) 1234567"); // no marker: the watcher leaves it
        c->number()->setFocus();
        QTest::keyClick(c->number(), 'v');
        QTRY_COMPARE_WITH_TIMEOUT(server->received(), kDial, 3000);
        QTest::qWait(200);
        QCOMPARE(server->received(), kDial);
        QCOMPARE(c->clipboard.text(), QString("(030) 1234567"));
        // The letter is typed after the action ran.
        QCOMPARE(c->number()->text(), QString("0301234567v"));
    }
};

QTEST_MAIN(WatcherTest)
#include "watcher_test.moc"
