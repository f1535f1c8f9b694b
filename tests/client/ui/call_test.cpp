// The call actions driven through the real main window against a listening
// socket on this machine.
#include "client/ui/remotecontrol.h"
#include "directorywindow.h"
#include "lineserver.h"
#include "windowtesting.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

using namespace zelpho;

namespace {
// Typed into the number field. After the clean-up it becomes "0301234567", and with the
// outside-line code "0" it is sent as 00301234567.
const QByteArray kTyped = "030 123-4567";
// The dial line for kTyped under the configured user from serverSettings.
const QByteArray kDialLine = "linemakecall##benutzer1##geheim##201##zelpho00301234567\r\n";

// The window on its own folder, pointed at the server and open.
std::unique_ptr<Client> clientOf(const LineServer& server)
{
    // Writes the settings pointing at the server's port before open, because the window reads them
    // when it opens.
    auto c = std::make_unique<Client>();
    c->writeSettings(serverSettings(server.port()));
    c->open();
    return c;
}
} // namespace

class CallTest : public QObject
{
    Q_OBJECT

private slots:
    // The macOS login rows send this user name in place of the configured one.
    void initTestCase() { qputenv("USER", "mac1"); }

    void linesOfEachLoginMode_data()
    {
        QTest::addColumn<QString>("anonym");
        QTest::addColumn<QString>("osx");
        QTest::addColumn<QString>("outsideLine");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QByteArray>("dial");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("drop");
        // Each row gives the lines for dial, answer and hang-up. The login modes decide the user
        // field: the configured user, the login name taken from USER, or an empty anonymous one.
        QTest::newRow("configured user")
            << "Nein"
            << "Nein"
            << "0"
            << "00301234567"
            << QByteArray("linemakecall##benutzer1##geheim##201##zelpho00301234567\r\n")
            << QByteArray("lineanswer##benutzer1##geheim##\r\n")
            << QByteArray("linedrop##benutzer1##geheim##201\r\n");
        QTest::newRow("macOS user")
            << "Nein"
            << "ja"
            << "0"
            << "00301234567" << QByteArray("linemakecall##mac1##geheim##201##zelpho00301234567\r\n")
            << QByteArray("lineanswer##mac1##geheim##\r\n")
            << QByteArray("linedrop##mac1##geheim##201\r\n");
        QTest::newRow("anonymous")
            << "Ja"
            << "Nein"
            << "0"
            << "00301234567" << QByteArray("linemakecall######201##zelpho00301234567\r\n")
            << QByteArray("lineanswer######201\r\n") << QByteArray("linedrop######201\r\n");
        // The info line shows the field's text (with the code's blank), not the number sent.
        QTest::newRow("anonymous, outside-line code with a blank")
            << "Ja"
            << "Nein"
            << "0 "
            << "0 0301234567" << QByteArray("linemakecall######201##zelpho00301234567\r\n")
            << QByteArray("lineanswer######201\r\n") << QByteArray("linedrop######201\r\n");
        // With both modes set, each action sends two lines, the macOS one first and then the
        // anonymous one.
        QTest::newRow("macOS user and anonymous")
            << "Ja"
            << "Ja"
            << "0"
            << "00301234567"
            << QByteArray("linemakecall##mac1##geheim##201##zelpho00301234567\r\n"
                          "linemakecall######201##zelpho00301234567\r\n")
            << QByteArray("lineanswer##mac1##geheim##\r\nlineanswer######201\r\n")
            << QByteArray("linedrop##mac1##geheim##201\r\nlinedrop######201\r\n");
        // With neither mode, nothing is sent, and the info line holds only a blank.
        QTest::newRow("no mode holds") << ""
                                       << "Nein"
                                       << "0"
                                       << " " << QByteArray() << QByteArray() << QByteArray();
    }
    void linesOfEachLoginMode()
    {
        QFETCH(QString, anonym);
        QFETCH(QString, osx);
        QFETCH(QString, outsideLine);
        QFETCH(QString, info);
        QFETCH(QByteArray, dial);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, drop);
        LineServer server;
        QVERIFY(server.listen());
        Client c;
        Settings s = serverSettings(server.port());
        s.pub_AnonymLogin = anonym;
        s.pub_OSXuser = osx;
        s.pub_AKZ = outsideLine;
        c.writeSettings(s);
        c.open();

        QTest::keyClicks(c.number(), kTyped);
        QTest::mouseClick(c.button("btnWahl"), Qt::LeftButton);
        // After a dial the status line shows the server address that was used.
        QCOMPARE(c.status(), QString("127.0.0.1"));
        // A screen reader hears what the address stands for.
        QCOMPARE(c.child<QLabel>("Label2")->accessibleName(), QString("Verbindung zu 127.0.0.1"));
        QCOMPARE(c.number()->text(), QString("0301234567"));
        // The info line joins the outside-line code and the cleaned number as typed, so a code
        // with a blank shows the blank, while the line sent has none.
        QCOMPARE(c.info(), info);
        // The dial button stays disabled after a dial. Only a hang-up that sent something enables
        // it again.
        QVERIFY(!c.button("btnWahl")->isEnabled());
        // Waits until as many bytes have arrived as expected, then take compares and clears them
        // for the next action.
        QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), dial.size(), 3000);
        QCOMPARE(server.take(), dial);

        QTest::mouseClick(c.button("btnAbheben"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), answer.size(), 3000);
        QCOMPARE(server.take(), answer);

        QTest::mouseClick(c.button("btnTrennen"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), drop.size(), 3000);
        QCOMPARE(server.take(), drop);
        // A hang-up that sent a line makes the dial button usable at once.
        QCOMPARE(c.button("btnWahl")->isEnabled(), !drop.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(server.connections(), 1, 3000);
        QVERIFY(c.messages.isEmpty());
    }

    void emptyNumberIsRefusedWithoutConnecting_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("usableAtOnce");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("field");
        const QString german = "Bitte geben Sie eine Telefonnummer ein";
        const QString english = "Please enter a valid number";
        // Depending on the language, the German message leaves the dial button disabled while the
        // English one enables it again at once.
        QTest::newRow("German") << "Deutsch" << german << false << "(Fax) abc"
                                << "";
        QTest::newRow("English") << "English" << english << true << "(Fax) abc"
                                 << "";
        // Left after the clean-up, but no digit, '*' or '#' to send.
        QTest::newRow("German, slashes") << "Deutsch" << german << false << "///"
                                         << "///";
        // The clean-up keeps dots, slashes and a plus, but what is left holds no digit, '*' or
        // '#', so it is refused. "-. ." becomes ".".
        QTest::newRow("English, dots") << "English" << english << true << "-. ."
                                       << ".";
        QTest::newRow("German, a lone plus") << "Deutsch" << german << false << "+ ()"
                                             << "+";
    }
    void emptyNumberIsRefusedWithoutConnecting()
    {
        QFETCH(QString, language);
        QFETCH(QString, message);
        QFETCH(bool, usableAtOnce);
        QFETCH(QString, typed);
        QFETCH(QString, field);
        LineServer server;
        QVERIFY(server.listen());
        Client c;
        Settings s = serverSettings(server.port());
        s.pub_Sprache = language;
        c.writeSettings(s);
        c.open();
        c.number()->setText(typed);
        QTest::mouseClick(c.button("btnWahl"), Qt::LeftButton);
        QCOMPARE(c.status(), message);
        QCOMPARE(c.child<QLabel>("Label2")->accessibleName(), message);
        QCOMPARE(c.number()->text(), field);
        QCOMPARE(c.button("btnWahl")->isEnabled(), usableAtOnce);
        // Gives a connection attempt, if one were made, time to reach the server before the count
        // is checked.
        QTest::qWait(100);
        QCOMPARE(server.connections(), 0);
    }

    void buttonPressedTwiceSendsOnceAndIsUsableAgainAtTheTick()
    {
        LineServer server;
        QVERIFY(server.listen());
        Client c;
        c.writeSettings(serverSettings(server.port()));
        c.open();
        c.number()->setText("0301234567");
        QPushButton* dial = c.button("btnWahl");
        QTest::mouseClick(dial, Qt::LeftButton);
        // The second click and the Return fall while the button is disabled, so only one
        // linemakecall reaches the server.
        QTest::mouseClick(dial, Qt::LeftButton);
        QTest::keyClick(c.number(), Qt::Key_Return);
        // The button is enabled again within 1.5 s, without a hang-up.
        QTRY_VERIFY_WITH_TIMEOUT(dial->isEnabled(), 1500);
        QCOMPARE(server.received().count("linemakecall"), 1);
        // The info line empties at its timer's next tick.
        QTRY_COMPARE_WITH_TIMEOUT(c.info(), QString(), 3500);
        // Return presses the dial button.
        QTest::keyClick(c.number(), Qt::Key_Return);
        // Once the button is enabled, Return dials again and a second linemakecall arrives.
        QTRY_COMPARE_WITH_TIMEOUT(server.received().count("linemakecall"), 2, 3000);
    }

    void lineAfterServerRestartIsNotLost()
    {
        auto server = std::make_unique<LineServer>();
        QVERIFY(server->listen());
        const quint16 port = server->port();
        Client c;
        c.writeSettings(serverSettings(port));
        c.open();
        QTest::mouseClick(c.button("btnAbheben"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server->received(),
                                  QByteArray("lineanswer##benutzer1##geheim##\r\n"), 3000);
        // Stops the server and starts a new one on the same port, so the hang-up line must reach
        // the new one rather than be lost on the old connection.
        server->stop();
        server = std::make_unique<LineServer>();
        QVERIFY(server->listen(port));
        QTest::mouseClick(c.button("btnTrennen"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server->received(),
                                  QByteArray("linedrop##benutzer1##geheim##201\r\n"), 3000);
        QCOMPARE(c.status(), QString("127.0.0.1"));
    }

    // Waits the real 4 s per server: three attempts in all.
    void primaryDownBackupUpThenPrimaryAgainThenBothDown()
    {
        const quint16 port = LineServer::freePort("127.0.0.1");
        auto backup = std::make_unique<LineServer>("127.0.0.2");
        QVERIFY(backup->listen(port));
        Client c;
        c.writeSettings(serverSettings(port, "127.0.0.1", "127.0.0.2"));
        c.open();
        QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));
        // Records the texts painted on the status label during the blocking wait, which a plain
        // read of the label afterwards would miss.
        testing::PaintWatch painted(c.child<QLabel>("Label2"));

        c.number()->setText("0301234567");
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(c.button("btnWahl"), Qt::LeftButton);
        // The click returns only after about 4 s spent on the unreachable primary, the 50 ms
        // margin allowing for timer slack.
        QVERIFY2(clock.elapsed() >= 3950, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(painted.texts.contains("Versuche Orbel2"), qPrintable(painted.texts.join('|')));
        QCOMPARE(c.status(), QString("127.0.0.2"));
        QTRY_COMPARE_WITH_TIMEOUT(
            backup->received(),
            QByteArray("linemakecall##benutzer1##geheim##201##zelpho00301234567\r\n"), 3000);
        backup->take();

        // The primary is back: the next action goes there at once.
        LineServer primary("127.0.0.1");
        QVERIFY(primary.listen(port));
        painted.texts.clear();
        clock.restart();
        QTest::mouseClick(c.button("btnAbheben"), Qt::LeftButton);
        // Under 3 s shows that the primary was tried first and answered, without the 4 s wait.
        QVERIFY(clock.elapsed() < 3000);
        QCOMPARE(c.status(), QString("127.0.0.1"));
        QVERIFY(!painted.texts.contains("Versuche Orbel2"));
        QTRY_COMPARE_WITH_TIMEOUT(primary.received(),
                                  QByteArray("lineanswer##benutzer1##geheim##\r\n"), 3000);

        primary.stop();
        backup->stop();
        clock.restart();
        QTest::mouseClick(c.button("btnTrennen"), Qt::LeftButton);
        // About 8 s, two 4 s attempts, one on each server, before the failure message.
        QVERIFY(clock.elapsed() >= 7900);
        QCOMPARE(c.status(), QString("Keine Verbindung zum Orbel!"));
        QVERIFY(painted.texts.contains("Versuche Orbel2"));
        QCOMPARE(backup->received(), QByteArray());
    }

    // A message box of an action lets events through; nothing may start then.
    void noActionStartsWhileAnActionsMessageBoxIsOpen()
    {
        LineServer server;
        QVERIFY(server.listen());
        Client c;
        c.writeSettings(serverSettings(server.port()));
        // A file of plain text in place of the database makes the dial action's LCR read fail and
        // show "file is not a database".
        QFile junk(c.dir.filePath("ZelphoConfig.rsd"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is no database, just some text standing where one should be");
        junk.close();
        c.open();

        bool boxWasOpen = false;
        // Stands in for the message box. While it is "open", the handler posts a clipboard
        // command, waits past one 1.5 s watcher tick and clicks answer. It then checks that
        // neither action was sent and that the clipboard is untouched.
        setMessageHandler([&](QWidget*, const QString& text) {
            c.messages << text;
            boxWasOpen = true;
            c.clipboard.copy(":%t"); // reported at once
            QTest::qWait(1800);      // and a tick of the watcher
            QTest::mouseClick(c.button("btnAbheben"), Qt::LeftButton);
            QCOMPARE(server.received(), QByteArray());
            QCOMPARE(c.clipboard.text(), QString(":%t"));
        });
        c.number()->setText("0301234567");
        QTest::mouseClick(c.button("btnWahl"), Qt::LeftButton);
        QVERIFY(boxWasOpen);
        // Only the database error was shown. The answer click made inside the box neither sent a
        // line nor added a message.
        QCOMPARE(c.messages, QStringList{"file is not a database"});
        // The waiting hang-up command is taken at the next look.
        QTRY_COMPARE_WITH_TIMEOUT(
            server.received(),
            QByteArray("linemakecall##benutzer1##geheim##201##zelpho00301234567\r\n"
                       "linedrop##benutzer1##geheim##201\r\n"),
            4000);
        // After the box, the waiting command is taken at the next tick. It is sent as a hang-up,
        // and the "t" without the marker is left on the clipboard.
        QCOMPARE(c.clipboard.text(), QString("t"));
    }

    // Clipboard commands through the window's watcher to the server.
    void clipboardCommandReachesTheServer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("left");
        // Text before the ":%" marker is ignored. The dial number is cleaned into the field, and
        // the command text without the marker and line break is left on the clipboard.
        QTest::newRow("dial") << "Meier\n:%030 123-4567" << kDialLine << "0301234567"
                              << "030 123-4567";
        QTest::newRow("hang up") << ":%T\r\n"
                                 << QByteArray("linedrop##benutzer1##geheim##201\r\n") << ""
                                 << "T";
        QTest::newRow("answer") << ":%a" << QByteArray("lineanswer##benutzer1##geheim##\r\n") << ""
                                << "a";
    }
    void clipboardCommandReachesTheServer()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, sent);
        QFETCH(QString, field);
        QFETCH(QString, left);
        LineServer server;
        QVERIFY(server.listen());
        const auto client = clientOf(server);
        Client& c = *client;
        // "stale" shows that a dial command replaces the field, while answer and hang-up leave it
        // empty.
        c.number()->setText("stale");
        c.clipboard.copy(text);
        // Acted on inside the change report, before any tick; what is left
        // in the command's place is no command.
        QCOMPARE(c.clipboard.text(), left);
        QCOMPARE(c.number()->text(), field);
        QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), sent.size(), 3000);
        QCOMPARE(server.received(), sent);
        // Nothing more at the next ticks (made quick here).
        c.child<QTimer>("Popocatepetel")->setInterval(20);
        QTest::qWait(150);
        QCOMPARE(server.received(), sent);
        // The clipboard was written once, when the command was taken.
        QCOMPARE(c.clipboard.writes(), 1);
    }

    void emptyClipboardCommandShowsTheEmptyNumberMessage()
    {
        LineServer server;
        QVERIFY(server.listen());
        const auto client = clientOf(server);
        Client& c = *client;
        // Only blanks follow the marker, so the empty-number message appears and the clipboard is
        // emptied without connecting.
        c.clipboard.copy("Notiz:%  ");
        QCOMPARE(c.status(), QString("Bitte geben Sie eine Telefonnummer ein"));
        QCOMPARE(c.clipboard.text(), QString());
        QTest::qWait(100);
        QCOMPARE(server.connections(), 0);
    }

    void clipboardCommandForADisabledButtonWaitsForItsTick()
    {
        LineServer server;
        QVERIFY(server.listen());
        const auto client = clientOf(server);
        Client& c = *client;
        c.number()->setText("0301234567");
        QTest::mouseClick(c.button("btnWahl"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server.received(), kDialLine, 3000);
        server.take();
        QVERIFY(!c.button("btnWahl")->isEnabled());
        // While the dial button is disabled, the command stays on the clipboard unchanged instead
        // of being acted on in the change report.
        c.clipboard.copy(":%0301234567");
        QCOMPARE(c.clipboard.text(), QString(":%0301234567"));
        // The dial button is usable within a second; the watcher looks every 1.5 s.
        QTRY_COMPARE_WITH_TIMEOUT(server.received(), kDialLine, 4000);
        // Taken at a later tick, the number is left on the clipboard without its marker.
        QCOMPARE(c.clipboard.text(), QString("0301234567"));
    }

    void keyVDialsTheClipboardOnce()
    {
        LineServer server;
        QVERIFY(server.listen());
        const auto client = clientOf(server);
        Client& c = *client;
        // Without the marker the watcher ignores the text, and only the 'v' key dials it.
        c.clipboard.copy("(030) 1234567"); // no marker: the watcher leaves it
        c.number()->setFocus();
        QTest::keyClick(c.number(), 'v');
        QTRY_COMPARE_WITH_TIMEOUT(server.received(), kDialLine, 3000);
        // Waits to show that one key press dialled only once.
        QTest::qWait(200);
        QCOMPARE(server.received(), kDialLine);
        QCOMPARE(c.clipboard.text(), QString("(030) 1234567"));
        // The letter is typed after the action ran.
        QCOMPARE(c.number()->text(), QString("0301234567v"));
    }

    // Numbers in the digits of other scripts, and numbers followed by an
    // extension or a second number, on every way a text reaches the dial
    // action: the line the server gets and what the status line says.
    void numberFormsOnEveryDialPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QString>("status");
        const struct
        {
            const char* name;
            const char* language;
            const char* text;
            const char* number;
            const char* status;
        } cases[] = {
            {"fullwidth", "Deutsch", "+49 30 １２３４５６", "+4930123456", "127.0.0.1"},
            {"Arabic-Indic", "Deutsch", "٠٣٠ ١٢٣٤٥٦", "0030123456", "127.0.0.1"},
            {"Devanagari", "English", "०३० १२३४५६", "0030123456", "127.0.0.1"},
            {"x99", "Deutsch", "+49 30 1234-56 x99", "+4930123456",
             "Durchwahl 99 nicht mitgewählt"},
            {"Durchwahl, English", "English", "030 1234 Durchwahl 99", "00301234",
             "Extension 99 not dialled"},
            {"oder", "Deutsch", "030 1234 oder 78", "00301234", "„oder 78“ nicht mitgewählt"},
            {"/ -57", "English", "030 1234-56 / -57", "0030123456", "\"/ -57\" not dialled"},
        };
        // Each of the seven cases runs on each of the four paths, 28 rows in all. Digits of other
        // scripts become ASCII digits, a leading '+' is sent without the outside-line code, and
        // the text after an extension word or a second number is dropped and reported.
        for (const char* path : {"field", "clip button", "clipboard command", "request"})
            for (const auto& c : cases)
                QTest::addRow("%s, %s", path, c.name)
                    << QString(path) << QString(c.language) << QString::fromUtf8(c.text)
                    << QByteArray(c.number) << QString::fromUtf8(c.status);
    }
    void numberFormsOnEveryDialPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QByteArray, number);
        QFETCH(QString, status);
        LineServer server;
        QVERIFY(server.listen());
        Client c;
        Settings s = serverSettings(server.port());
        s.pub_Sprache = language;
        c.writeSettings(s);
        c.open();

        if (path == "field") {
            c.number()->setText(text);
            QTest::mouseClick(c.button("btnWahl"), Qt::LeftButton);
        } else if (path == "clip button") {
            c.clipboard.copy(text);
            QTest::mouseClick(c.button("btnClip"), Qt::LeftButton);
        } else if (path == "clipboard command") {
            c.clipboard.copy(":%" + text);
        } else {
            // The request path calls the window's request handler directly. The reply's message
            // carries the same status text, so a dial request made from outside sees it too.
            const remote::Reply r = performRequest(*c.window, {remote::Request::Kind::Dial, text},
                                                   PressRepeatFilter::Clock::now());
            QCOMPARE(r.status, remote::Status::Sent);
            // `--dial` hears it too.
            QCOMPARE(r.message, status);
        }
        const QByteArray line = "linemakecall##benutzer1##geheim##201##zelpho" + number + "\r\n";
        QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), line.size(), 3000);
        QCOMPARE(server.received(), line);
        QCOMPARE(c.status(), status);
        const QString spoken = c.child<QLabel>("Label2")->accessibleName();
        // The spoken name has a prefix before the status, so only its end is compared.
        QVERIFY2(spoken.endsWith(status), qPrintable(spoken));
    }

    // An entry of the address book, chosen in the list and dialled.
    void numberFormsOfADirectoryEntry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QString>("status");
        QTest::newRow("fullwidth")
            << "Bea" << QString::fromUtf8("Bea Breit — +49 30 １２３４-５６ (work)")
            << QByteArray("+4930123456") << "127.0.0.1";
        QTest::newRow("extension")
            << "Carl" << QString::fromUtf8("Carl Dwe — 030 1234 Durchwahl 99 (work)")
            << QByteArray("00301234") << QString::fromUtf8("Durchwahl 99 nicht mitgewählt");
    }
    void numberFormsOfADirectoryEntry()
    {
        QFETCH(QString, name);
        QFETCH(QString, row);
        QFETCH(QByteArray, number);
        QFETCH(QString, status);
        // The window is built from a vCard file and a directory settings file listing it. Bea's
        // number is written in fullwidth digits, and Carl's ends with an extension.
        zelpho::testing::DirectoryWindow d(
            {{"book.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bea Breit\r\n"
                          "TEL;TYPE=WORK:+49 30 \xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94-"
                          "\xef\xbc\x95\xef\xbc\x96\r\nEND:VCARD\r\n"
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carl Dwe\r\n"
                          "TEL;TYPE=WORK:030 1234 Durchwahl 99\r\nEND:VCARD\r\n"},
             {"ZelphoDirectory.conf", "[vCard]\nFiles=book.vcf\n"}});
        // Typing the name opens the list of matching entries.
        QTest::keyClicks(d.c.number(), name);
        QTRY_VERIFY_WITH_TIMEOUT(d.list()->isVisible(), 3000);
        // The list shows the number as the book has it, extension and all.
        QCOMPARE(d.shown(), QStringList{row});
        d.key(Qt::Key_Down);
        d.key(Qt::Key_Return); // chosen
        d.key(Qt::Key_Return); // dialled
        // The line sent holds the cleaned number, without the extension that the list still shows.
        const QByteArray line = "linemakecall##benutzer1##geheim##201##zelpho" + number + "\r\n";
        QTRY_COMPARE_WITH_TIMEOUT(d.server.received().size(), line.size(), 5000);
        QCOMPARE(d.server.received(), line);
        QCOMPARE(d.c.status(), status);
    }
};

QTEST_MAIN(CallTest)
#include "call_test.moc"
