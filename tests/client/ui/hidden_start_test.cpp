// Out of sight and back: `zelpho --hidden` and the tray's hide, where no tray
// host shows the icon (offscreen there is none), minimise instead of hiding;
// a second start (the Show request) brings the window back from hidden or
// minimised; a request works on a window never shown.
#include "client/ui/desktopintegration.h"
#include "client/ui/remotecontrol.h"
#include "lineserver.h"
#include "windowtesting.h"

#include <QSystemTrayIcon>
#include <QtTest>

using namespace zelpho;
using remote::Request;
using remote::Status;

namespace {

remote::Reply show(Window1& w)
{
    return performRequest(w, {Request::Kind::Show, {}}, PressRepeatFilter::Clock::now());
}

} // namespace

class HiddenStartTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("USER", "mac1"); }

    void withoutATrayHostHideMinimises()
    {
        Client c;
        c.writeSettings(serverSettings(47111));
        c.open();
        auto* desktop = c.window->findChild<DesktopIntegration*>();
        QVERIFY(desktop);
        QVERIFY(desktop->trayKnown());
        QVERIFY(!desktop->hasTray());
        desktop->hideWindow();
        QVERIFY(c.window->isVisible());
        QVERIFY(c.window->isMinimized());
        QVERIFY(!c.window->findChild<QSystemTrayIcon*>());
    }

    void aHiddenStartWithoutATrayHostIsMinimised()
    {
        LineServer server;
        QVERIFY(server.listen());
        Client c;
        c.writeSettings(serverSettings(server.port()));
        c.window = std::make_unique<Window1>(c.settings, c.dir.path(), c.clipboard);
        c.window->Event_Open();
        c.window->openHidden();
        QVERIFY(c.window->isVisible());
        QVERIFY(c.window->isMinimized());

        // Requests work at once, the window out of sight.
        const remote::Reply r = performRequest(*c.window, {Request::Kind::Dial, "030 1234"},
                                               PressRepeatFilter::Clock::now());
        QCOMPARE(r.status, Status::Sent);
        QTRY_VERIFY(server.received().contains("0301234"));
        QVERIFY(c.window->isMinimized());

        // Starting zelpho again shows it, also right after the start (where a
        // window manager that kept the window minimised as asked has not given
        // it a state of its own that the start would take back), and it stays.
        QCOMPARE(show(*c.window).status, Status::Sent);
        QVERIFY(c.window->isVisible());
        QVERIFY(!c.window->isMinimized());
        QTest::qWait(100);
        QVERIFY(!c.window->isMinimized());
    }

    void aSecondStartShowsAHiddenOrMinimisedWindow()
    {
        Client c;
        c.writeSettings(serverSettings(47111));
        c.open();
        c.window->hide();
        QCOMPARE(show(*c.window).status, Status::Sent);
        QVERIFY(c.window->isVisible());
        QVERIFY(!c.window->isMinimized());

        c.window->showMinimized();
        QVERIFY(c.window->isMinimized());
        QCOMPARE(show(*c.window).status, Status::Sent);
        QVERIFY(c.window->isVisible());
        QVERIFY(!c.window->isMinimized());

        // Hidden and minimised at once (hidden from the taskbar's minimised).
        c.window->showMinimized();
        c.window->hide();
        QCOMPARE(show(*c.window).status, Status::Sent);
        QVERIFY(c.window->isVisible());
        QVERIFY(!c.window->isMinimized());
    }

    // The setting "start minimised" still does what it did.
    void startMinimisedStillMinimises()
    {
        Client c;
        Settings s = serverSettings(47111);
        s.pub_MinimiertStarten = QStringLiteral("Ja");
        c.writeSettings(s);
        c.open();
        QVERIFY(c.window->isMinimized());
        QCOMPARE(show(*c.window).status, Status::Sent);
        QVERIFY(!c.window->isMinimized());
    }
};

QTEST_MAIN(HiddenStartTest)
#include "hidden_start_test.moc"
