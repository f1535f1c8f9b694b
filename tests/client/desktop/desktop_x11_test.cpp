// The client's shortcuts and tray on a real X server (run by desktop_on_xvfb.sh
// under Xvfb; `noTray` also runs offscreen). Another program's grab is a
// second X connection of this process, which the server treats as another
// client.

#include "client/clipboard/systemclipboard.h"
#include "client/desktop/withdrawal.h"
#include "client/desktop/x11hotkeys.h"
#include "client/settings/configdialog.h"
#include "client/ui/desktopintegration.h"
#include "lineserver.h"
#include "shared/shortcuts.h"
#include "windowtesting.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

using namespace zelpho;

namespace {

// An X connection of its own, standing for another program.
class OtherProgram
{
public:
    OtherProgram() : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_c);
    }
    ~OtherProgram()
    {
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_c);
    }
    // Grabs Control+Super+letter (or the letter with `mask`); false when
    // someone else holds it.
    bool grab(char letter, uint16_t mask = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, xcb_keysym_t(letter));
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_generic_error_t* error =
            xcb_request_check(m_c, xcb_grab_key_checked(m_c, 0, m_root, mask, code,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return code && !error;
    }
    // True when nobody holds the combination (the probe lets go at once).
    bool isFree(char letter, uint16_t mask = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4)
    {
        OtherProgram probe;
        return probe.grab(letter, mask);
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
};

bool run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, args);
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // xclip stays behind to serve the selection: it only has to have started.
    if (program == "xclip")
        return process.waitForStarted(5000) && (process.waitForFinished(5000), true);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// The part of a window manager that sets a client window's WM_STATE, over an
// X connection of its own.
class WindowManagerState
{
public:
    enum State : uint32_t { Withdrawn = 0, Normal = 1, Iconic = 3 };

    WindowManagerState() : m_c(xcb_connect(nullptr, nullptr))
    {
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, 8, "WM_STATE"), nullptr);
        m_atom = atom ? atom->atom : 0;
        std::free(atom);
    }
    ~WindowManagerState() { xcb_disconnect(m_c); }
    void set(WId window, State state)
    {
        const uint32_t data[2] = {state, XCB_NONE};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), m_atom, m_atom, 32, 2,
                            data);
        xcb_flush(m_c);
    }
    void remove(WId window)
    {
        xcb_delete_property(m_c, xcb_window_t(window), m_atom);
        xcb_flush(m_c);
    }

private:
    xcb_connection_t* m_c;
    xcb_atom_t m_atom = 0;
};

} // namespace

class DesktopX11Test : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_config;
    LineServer m_server;

    // The installation folder: the client's settings and the `defaults`
    // stand-in, which the dialog's apply button runs from there.
    void prepare(Client& c)
    {
        QVERIFY(QFile::copy(DEFAULTS_TOOL, c.dir.filePath("defaults")));
        QFile(c.dir.filePath("defaults"))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        c.writeSettings(serverSettings(m_server.port()));
        // The installer's Control+Command W, A, T, Z.
        for (const auto& [bundle, code] :
             {std::pair{"ZelphoWaehlen", "57"}, std::pair{"ZelphoClipboard", "5A"},
              std::pair{"ZelphoAbheben", "41"}, std::pair{"ZelphoTrennen", "54"}}) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            QProcess shell;
            env.insert("PATH", c.dir.path() + ":" + env.value("PATH"));
            shell.setProcessEnvironment(env);
            shell.start("/bin/sh", {"-c", ShortCutCommand(serviceIdentifier(bundle), "^@", code)});
            QVERIFY(shell.waitForFinished(10000));
            QCOMPARE(shell.exitCode(), 0);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        QVERIFY(m_server.listen());
    }
    void init()
    {
        QDir(m_config.path()).removeRecursively();
        QDir().mkpath(m_config.path());
    }

    void appliedShortcutsTakeEffectAtOnce()
    {
        Client c;
        SystemClipboard system;
        c.realClipboard = &system;
        prepare(c);
        c.open();
        OtherProgram other;
        QVERIFY(!other.isFree('w'));
        QVERIFY(other.isFree('q'));

        Config dialog(c.settings, c.window->configEnvironment(), c.window.get());
        dialog.show();
        dialog.findChild<QComboBox*>("WahlTaste")->setCurrentText("Q");
        dialog.btnUebernehmen_Action();

        // Released and taken before the dialog's save closed it.
        QVERIFY(other.isFree('w'));
        QVERIFY(!other.isFree('q'));
        QVERIFY(!other.isFree('t'));

        // The new keys dial the selection that another process holds.
        QVERIFY(run("xclip", {"-in", "-selection", "primary"}, "030 4711"));
        m_server.take();
        QVERIFY(run("xdotool", {"key", "ctrl+super+q"}));
        QTRY_VERIFY2_WITH_TIMEOUT(m_server.received().contains("0304711"),
                                  m_server.received().constData(), 5000);
    }

    void conflictIsReportedAndTheOthersStillWork()
    {
        OtherProgram other;
        QVERIFY(other.grab('a'));
        Client c;
        prepare(c);
        c.open();
        const QString text = "Tastenkürzel Strg+Super+A ist von einem anderen Programm belegt";
        QCOMPARE(c.status(), text);
        QVERIFY2(c.messages.isEmpty(), qPrintable(c.messages.join('|')));
        QVERIFY(!other.isFree('t'));

        // While the dialog is open, it says so there too.
        QList<QWidget*> parents;
        setMessageHandler([&](QWidget* parent, const QString& message) {
            parents << parent;
            c.messages << message;
        });
        Config dialog(c.settings, c.window->configEnvironment(), c.window.get());
        dialog.show();
        dialog.btnUebernehmen_Action();
        QVERIFY2(c.messages.size() >= 1 && c.messages.first() == text,
                 qPrintable(c.messages.join('|')));
        QCOMPARE(parents.first(), &dialog);

        m_server.take();
        QVERIFY(run("xdotool", {"key", "ctrl+super+t"}));
        QTRY_VERIFY2_WITH_TIMEOUT(m_server.received().startsWith("linedrop##"),
                                  m_server.received().constData(), 5000);
    }

    // A second Num_Lock key on Control (the first stays on Mod2): Control is
    // no lock to ignore, so Super+A is not held as Control+Super+A too. The
    // server takes a key on one modifier only, hence the spare keycode.
    void numLockAlsoOnAControlBit()
    {
        QVERIFY(run("xmodmap", {"-e", "keycode 250 = F35", "-e", "add control = F35", "-e",
                                "keycode 250 = Num_Lock"}));
        const auto restore = qScopeGuard([] {
            run("xmodmap", {"-e", "keycode 250 = F35"});
            run("xmodmap", {"-e", "remove control = F35", "-e", "keycode 250 ="});
        });
        const std::unique_ptr<X11Hotkeys> hotkeys = X11Hotkeys::create();
        QVERIFY(hotkeys);
        QVERIFY(hotkeys->setShortcuts({GlobalShortcut{Action::Answer, {ModSuper, U'A'}}}).empty());
        OtherProgram other;
        QVERIFY(!other.isFree('a', XCB_MOD_MASK_4));
        QVERIFY(!other.isFree('a', XCB_MOD_MASK_4 | XCB_MOD_MASK_2)); // NumLock on
        QVERIFY(other.isFree('a', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4));
        QVERIFY(other.isFree('a', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4 | XCB_MOD_MASK_2));
    }

    // A window hidden while iconic is mapped again only once the window
    // manager has let go of it; a window manager that never does so keeps it
    // no longer than the deadline.
    void shownAgainOnceWithdrawn_data()
    {
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<bool>("beforeDeadline");
        QTest::newRow("WM_STATE set to withdrawn") << "withdraws" << true;
        QTest::newRow("WM_STATE removed") << "removes" << true;
        QTest::newRow("WM_STATE set to normal") << "maps" << true;
        QTest::newRow("WM_STATE stays iconic") << "stays" << false;
        QTest::newRow("not iconic when asked") << "gone before" << true;
    }
    void shownAgainOnceWithdrawn()
    {
        QFETCH(QString, windowManager);
        QFETCH(bool, beforeDeadline);
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("X11 only");
        constexpr int deadlineMs = 1500;
        QWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowManagerState wm;
        wm.set(window.winId(), windowManager == "gone before" ? wm.Withdrawn : wm.Iconic);
        QTest::qWait(100); // the window manager's write has reached the server

        QElapsedTimer since;
        since.start();
        qint64 calledAfter = -1;
        int calls = 0;
        afterWithdrawn(window, deadlineMs, &window, [&] {
            if (++calls == 1)
                calledAfter = since.elapsed();
        });
        if (windowManager != "gone before") {
            QTest::qWait(200);
            QCOMPARE(calledAfter, -1);
            if (windowManager == "withdraws")
                wm.set(window.winId(), wm.Withdrawn);
            else if (windowManager == "removes")
                wm.remove(window.winId());
            else if (windowManager == "maps")
                wm.set(window.winId(), wm.Normal);
        }
        QTRY_VERIFY_WITH_TIMEOUT(calledAfter >= 0, deadlineMs + 3000);
        QCOMPARE(calledAfter < deadlineMs, beforeDeadline);
        QTest::qWait(100);
        wm.set(window.winId(), wm.Withdrawn); // a later change runs nothing again
        QTest::qWait(200);
        QCOMPARE(calls, 1);
    }

    void noTray()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        Client c;
        c.writeSettings(serverSettings(m_server.port()));
        c.open();
        auto* desktop = c.window->findChild<DesktopIntegration*>();
        QVERIFY(desktop);
        QVERIFY(!desktop->hasTray());
        QVERIFY(!c.window->findChild<QSystemTrayIcon*>());
        QCOMPARE(desktop->holdsShortcuts(), QGuiApplication::platformName() == "xcb");
        QVERIFY(c.window->isVisible());
    }

    void tray()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 5000);
        Client c;
        c.writeSettings(serverSettings(m_server.port()));
        c.open();
        auto* tray = c.window->findChild<QSystemTrayIcon*>();
        QVERIFY(tray);
        QVERIFY(tray->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(tray->geometry().isValid(), 5000); // embedded in the tray

        QMenu* menu = tray->contextMenu();
        QVERIFY(menu);
        QStringList names;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                names << action->objectName();
        QCOMPARE(names, QStringList({"TrayDialClipboard", "TrayAnswer", "TrayHangUp",
                                     "TrayShowHide", "TrayConfiguration", "TrayQuit"}));
        auto action = [&](const char* name) { return menu->findChild<QAction*>(name); };

        m_server.take();
        action("TrayAnswer")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_server.received().startsWith("lineanswer##"), 5000);
        QVERIFY(!c.status().isEmpty());
        QCOMPARE(tray->toolTip(), c.status());

        c.clipboard.copy("030 2468");
        action("TrayDialClipboard")->trigger();
        QTRY_VERIFY2_WITH_TIMEOUT(m_server.received().contains("0302468"),
                                  m_server.received().constData(), 5000);

        action("TrayShowHide")->trigger();
        QVERIFY(!c.window->isVisible());
        action("TrayShowHide")->trigger();
        QVERIFY(c.window->isVisible());

        // The configuration opens as from the window's menu (no password set).
        QString opened;
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = modal->metaObject()->className();
                modal->close();
            }
        });
        action("TrayConfiguration")->trigger();
        QCOMPARE(opened, QString("zelpho::Config"));

        // Quit closes the window as its own quit does: the position is written.
        QFile::remove(c.dir.filePath("ZelphoScreen.txt"));
        action("TrayQuit")->trigger();
        QVERIFY(!c.window->isVisible());
        QVERIFY(QFileInfo::exists(c.dir.filePath("ZelphoScreen.txt")));
    }
};

QTEST_MAIN(DesktopX11Test)
#include "desktop_x11_test.moc"
