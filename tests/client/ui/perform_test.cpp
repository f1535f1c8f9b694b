// Requests from outside the window (the local channel, shortcuts) do exactly
// what the buttons do, and say whether a line left.
#include "client/ui/remotecontrol.h"
#include "lineserver.h"
#include "windowtesting.h"

#include <QtTest>

using namespace zelpho;
using remote::Request;
using remote::Status;
using Clock = PressRepeatFilter::Clock;

class PerformTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("USER", "mac1"); }

    void eachRequestLikeItsButton()
    {
        LineServer server;
        QVERIFY(server.listen());
        Client client;
        client.writeSettings(serverSettings(server.port()));
        client.open();
        Window1& w = *client.window;
        // Deliberate requests, a second apart for the rule against repeats
        // (the buttons' own rule runs on the real clock).
        Clock::time_point at = Clock::now();
        auto next = [&at] { return at += std::chrono::seconds(1); };

        // The text goes into the number field and through every dialling rule.
        remote::Reply r = performRequest(w, {Request::Kind::Dial, "+49 (0)30 1234-56"}, next());
        QCOMPARE(r.status, Status::Sent);
        QCOMPARE(r.message, QString("127.0.0.1"));
        QTRY_VERIFY(server.received().contains("##zelpho+4930123456\r\n"));

        // The dial button is disabled until its timer ticks: nothing is sent
        // and the field keeps what it has.
        const QString field = client.number()->text();
        r = performRequest(w, {Request::Kind::Dial, "0301111"}, next());
        QCOMPARE(r.status, Status::NotSent);
        QVERIFY2(r.message.contains("not usable"), qPrintable(r.message));
        QCOMPARE(client.number()->text(), field);

        r = performRequest(w, {Request::Kind::Answer, {}}, next());
        QCOMPARE(r.status, Status::Sent);
        QTRY_VERIFY(server.received().contains("lineanswer##benutzer1##geheim##\r\n"));
        r = performRequest(w, {Request::Kind::HangUp, {}}, next());
        QCOMPARE(r.status, Status::Sent);
        QTRY_VERIFY(server.received().contains("linedrop##benutzer1##geheim##201\r\n"));

        // Nothing to dial: the button's own message, nothing sent.
        client.button("btnWahl")->setEnabled(true);
        r = performRequest(w, {Request::Kind::Dial, "abc"}, next());
        QCOMPARE(r.status, Status::NotSent);
        QCOMPARE(r.message, QString("Bitte geben Sie eine Telefonnummer ein"));

        client.clipboard.setText("+49 89 777");
        r = performRequest(w, {Request::Kind::DialClipboard, {}}, next());
        QCOMPARE(r.status, Status::Sent);
        QTRY_VERIFY(server.received().contains("##zelpho+4989777\r\n"));

        // Bring to the front, also from minimised.
        w.showMinimized();
        QTRY_VERIFY(w.isMinimized());
        r = performRequest(w, {Request::Kind::Show, {}}, next());
        QCOMPARE(r.status, Status::Sent);
        QVERIFY(!w.isMinimized());
        QVERIFY(w.isVisible());
    }

    // Text of any length from a request or the clipboard: a number of more
    // than 64 digits is refused with a message, and no line leaves.
    void overlongNumbersAreRefused()
    {
        LineServer server;
        QVERIFY(server.listen());
        Client client;
        client.writeSettings(serverSettings(server.port()));
        client.open();
        Window1& w = *client.window;
        Clock::time_point at = Clock::now();
        auto next = [&at] { return at += std::chrono::seconds(1); };
        remote::Reply r = performRequest(w, {Request::Kind::Dial, QString(65, u'3')}, next());
        QCOMPARE(r.status, Status::NotSent);
        QVERIFY2(r.message.contains("64"), qPrintable(r.message));
        client.button("btnWahl")->setEnabled(true);
        client.clipboard.setText(QString(200000, u'4'));
        r = performRequest(w, {Request::Kind::DialClipboard, {}}, next());
        QCOMPARE(r.status, Status::NotSent);
        QVERIFY2(r.message.contains("64"), qPrintable(r.message));

        // Sixty-four digits are still a number.
        client.button("btnWahl")->setEnabled(true);
        r = performRequest(w, {Request::Kind::Dial, "+" + QString(64, u'5')}, next());
        QCOMPARE(r.status, Status::Sent);
        QTRY_VERIFY(server.received().contains("+" + QByteArray(64, '5') + "\r\n"));
        QVERIFY(!server.received().contains(QByteArray(65, '3')));
        QVERIFY(!server.received().contains(QByteArray(65, '4')));
    }

    // The selected text is dialled; a selection whose program does not hand
    // it over in time is said so, and nothing is dialled, not even the
    // clipboard's number.
    void dialTheSelection()
    {
        LineServer server;
        QVERIFY(server.listen());
        Client client;
        client.writeSettings(serverSettings(server.port()));
        client.open();
        Window1& w = *client.window;
        const Clock::time_point t0 = Clock::now();
        client.clipboard.setText("0301250");
        client.clipboard.selection = SelectedText{{}, true};
        remote::Reply r = performRequest(w, {Request::Kind::DialSelection, {}}, t0);
        QCOMPARE(r.status, Status::NotSent);
        QCOMPARE(r.message, QString("Die Auswahl ist nicht lesbar: ihr Programm antwortet nicht"));
        QCOMPARE(client.status(), r.message);
        QCOMPARE(client.number()->text(), QString());
        QVERIFY(client.button("btnWahl")->isEnabled());

        client.clipboard.selection = SelectedText{"030 4711", false};
        r = performRequest(w, {Request::Kind::DialSelection, {}}, t0 + std::chrono::seconds(1));
        QCOMPARE(r.status, Status::Sent);
        QTRY_VERIFY(server.received().contains("4711"));
        QVERIFY2(!server.received().contains("0301250"), server.received().constData());
    }

    // A shortcut key held down: the desktop runs the command again on every
    // auto-repeat (after 500 ms, then every 30 ms). All of it is one press;
    // a press after the key was let go acts again, as do requests for the
    // other actions meanwhile.
    void heldKeyIsOnePress()
    {
        LineServer server;
        QVERIFY(server.listen());
        Client client;
        client.writeSettings(serverSettings(server.port()));
        client.open();
        Window1& w = *client.window;
        using std::chrono::milliseconds;
        const Clock::time_point pressed = Clock::now();

        client.clipboard.setText("0301234");
        remote::Reply r = performRequest(w, {Request::Kind::DialClipboard, {}}, pressed);
        QCOMPARE(r.status, Status::Sent);
        QTRY_VERIFY(server.received().contains("0301234\r\n"));
        // The button is usable again before the key is let go: the repeats
        // after that must not dial either.
        QTRY_VERIFY(client.button("btnClip")->isEnabled());
        client.clipboard.setText("0309999");
        Clock::time_point at = pressed + milliseconds(500);
        int repeats = 0;
        for (; at < pressed + std::chrono::seconds(10); at += milliseconds(30), ++repeats) {
            r = performRequest(w, {Request::Kind::DialClipboard, {}}, at);
            QVERIFY(remote::isRepeatedPress(r));
        }
        QVERIFY(repeats > 300);
        // Another action while the key is held is a press of its own, and so
        // is a request with a text of its own (a script's, a link's).
        r = performRequest(w, {Request::Kind::HangUp, {}}, at);
        QCOMPARE(r.status, Status::Sent);
        QTRY_VERIFY(server.received().contains("linedrop##benutzer1##geheim##201\r\n"));
        r = performRequest(w, {Request::Kind::Dial, "0304444"}, at);
        QCOMPARE(r.status, Status::Sent);
        QTRY_VERIFY(server.received().contains("0304444\r\n"));

        // Let go, press again: it dials.
        QTRY_VERIFY(client.button("btnClip")->isEnabled());
        client.clipboard.setText("0305555");
        r = performRequest(w, {Request::Kind::DialClipboard, {}}, at + milliseconds(700));
        QCOMPARE(r.status, Status::Sent);
        QTRY_VERIFY(server.received().contains("0305555\r\n"));
        QCOMPARE(server.received().count("linemakecall"), 3);
        QVERIFY(!server.received().contains("0309999"));
    }

    void noServerNothingSent()
    {
        LineServer server;
        QVERIFY(server.listen());
        const quint16 port = server.port();
        server.stop();
        Client client;
        client.writeSettings(serverSettings(port));
        client.open();
        const remote::Reply r =
            performRequest(*client.window, {Request::Kind::Answer, {}}, Clock::now());
        QCOMPARE(r.status, Status::NotSent);
        QCOMPARE(r.message, QString("Keine Verbindung zum Orbel!"));
    }
};

QTEST_MAIN(PerformTest)
#include "perform_test.moc"
