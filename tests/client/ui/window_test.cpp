// The main window itself: layout, start-up sequence, keys, menus, position.
#include "client/settings/configdialog.h"
#include "client/ui/about.h"
#include "files.h"
#include "lineserver.h"
#include "windowtesting.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QtTest>

using namespace zelpho;
using zelpho::testing::fileBytes;

namespace {

// Closes the next modal window that opens and remembers its class name and,
// for the About box, its phone line.
struct ModalAnswer
{
    QString className;
    QString phone;
    // The script's one handler records the modal's class name, reads the Info3 label if there is
    // one, rejects the modal if it is a dialog and returns true. A ModalAnswer must therefore
    // exist before the action that opens the modal.
    testing::ModalScript script{{[this](QWidget* modal) {
        className = QString::fromLatin1(modal->metaObject()->className());
        if (auto* info = modal->findChild<QLabel*>("Info3"))
            phone = info->text();
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        return true;
    }}};
};

} // namespace

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void layoutAsDesigned()
    {
        Client c;
        c.writeSettings(serverSettings(5104));
        c.open();
        QCOMPARE(c.window->windowTitle(), QString("Zelpho"));
        QCOMPARE(c.window->centralWidget()->size(), QSize(378, 159));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(c.window->minimumSize(), c.window->maximumSize());
        // Expected object name, geometry, text and tooltip for each control. InfoLabel starts out
        // holding a single blank, not an empty string.
        const struct
        {
            const char* name;
            QRect geometry;
            const char* text;
            const char* tip;
        } controls[] = {
            {"Label1", {7, 16, 364, 18}, "benutzer1", ""},
            {"Number", {20, 46, 341, 22}, "", ""},
            {"btnWahl", {19, 88, 85, 25}, "Wahl", "Tastenkürzel: CMD-W"},
            {"btnAbheben", {107, 88, 85, 25}, "Abheben", "Tastenkürzel: CMD-A"},
            {"btnTrennen", {192, 88, 85, 25}, "Trennen", "Tastenkürzel: CMD-T"},
            {"btnClip", {279, 88, 85, 25}, "Clip", "Tastenkürzel: CMD-V"},
            {"Label2", {7, 120, 364, 18}, "", ""},
            {"InfoLabel", {8, 142, 364, 14}, " ", ""},
        };
        for (const auto& control : controls) {
            auto* w = c.child<QWidget>(control.name);
            QCOMPARE(w->geometry(), control.geometry);
            QCOMPARE(w->toolTip(), QString::fromUtf8(control.tip));
            QString text;
            // Each listed control is a label, a push button or a line edit. The last branch
            // assumes a line edit, and any other type would make the cast null.
            if (auto* label = qobject_cast<QLabel*>(w))
                text = label->text();
            else if (auto* button = qobject_cast<QPushButton*>(w))
                text = button->text();
            else
                text = qobject_cast<QLineEdit*>(w)->text();
            QCOMPARE(text, QString::fromUtf8(control.text));
        }
        QVERIFY(c.button("btnWahl")->isDefault());
        QCOMPARE(c.button("btnWahl")->font().pointSize(), 11);
        QCOMPARE(c.child<QLabel>("Label2")->font().pointSize(), 10);
        // Tab order.
        QWidget* w = c.number();
        QStringList order;
        // Starting at Number and following nextInFocusChain five times yields the tab order.
        for (int i = 0; i < 5; ++i, w = w->nextInFocusChain())
            order << w->objectName();
        QCOMPARE(order, QStringList({"Number", "btnWahl", "btnAbheben", "btnTrennen", "btnClip"}));
        QCOMPARE(c.window->menuBar()->objectName(), QString("MenuBar1"));
    }

    void identityLine_data()
    {
        QTest::addColumn<QString>("osx");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        // With the macOS option "Ja", the USER environment value "mac1" is shown instead of the
        // configured user. Otherwise the first line shows the user if one is set, else the line
        // number, else nothing.
        QTest::newRow("macOS user wins") << "Ja"
                                         << "benutzer1"
                                         << "201"
                                         << "mac1";
        QTest::newRow("configured user") << "Nein"
                                         << "benutzer1"
                                         << "201"
                                         << "benutzer1";
        QTest::newRow("line when no user") << "Nein"
                                           << ""
                                           << "201"
                                           << "201";
        QTest::newRow("nothing") << "Nein"
                                 << ""
                                 << ""
                                 << "";
    }
    void identityLine()
    {
        QFETCH(QString, osx);
        QFETCH(QString, user);
        QFETCH(QString, line);
        QFETCH(QString, shown);
        // USER is set before the client opens, because the window reads it at start-up.
        qputenv("USER", "mac1");
        Client c;
        Settings s = serverSettings(5104);
        s.pub_OSXuser = osx;
        s.pub_User = user;
        s.pub_OrbelLine = line;
        c.writeSettings(s);
        c.open();
        QCOMPARE(c.child<QLabel>("Label1")->text(), shown);
    }

    void languageChoosesCaptionsAndMenuBar_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("menus");
        const QStringList german{"Wahl", "Abheben", "Trennen", "Clip"};
        const QStringList germanMenus{"&Ablage",       "Beenden", "&Einstellungen",
                                      "Konfiguration", "Info",    "Info"};
        // Only "English" matches, in any letter case, while "Englisch" and an empty value fall
        // back to German. The first menu and its item keep their German texts in both languages.
        QTest::newRow("English") << "English" << QStringList{"Dial", "Answer", "Disconnect", "Clip"}
                                 << QStringList{"&Ablage",       "Beenden", "&Settings",
                                                "Configuration", "Info",    "Info"};
        QTest::newRow("english") << "english" << QStringList{"Dial", "Answer", "Disconnect", "Clip"}
                                 << QStringList{"&Ablage",       "Beenden", "&Settings",
                                                "Configuration", "Info",    "Info"};
        QTest::newRow("Englisch") << "Englisch" << german << germanMenus;
        QTest::newRow("empty") << "" << german << germanMenus;
    }
    void languageChoosesCaptionsAndMenuBar()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, captions);
        QFETCH(QStringList, menus);
        Client c;
        Settings s = serverSettings(5104);
        s.pub_Sprache = language;
        c.writeSettings(s);
        c.open();
        QStringList shown;
        for (const char* name : {"btnWahl", "btnAbheben", "btnTrennen", "btnClip"})
            shown << c.button(name)->text();
        QCOMPARE(shown, captions);
        QStringList menuTexts;
        // menuTexts lists each top-level menu followed by its items. Every top-level action is
        // assumed to carry a submenu.
        for (QAction* menu : c.window->menuBar()->actions()) {
            menuTexts << menu->text();
            for (QAction* item : menu->menu()->actions())
                menuTexts << item->text();
        }
        QCOMPARE(menuTexts, menus);
        // Qt would otherwise move "Configuration" into the application menu on macOS.
        QCOMPARE(c.window->menuBar()->findChild<QAction*>("EinstellungenKonfiguration")->menuRole(),
                 QAction::NoRole);
        QCOMPARE(c.button("btnWahl")->toolTip(), QString::fromUtf8("Tastenkürzel: CMD-W"));
    }

    void positionFromTheFilesAndWrittenOnClose_data()
    {
        QTest::addColumn<QByteArray>("screenFile");
        QTest::addColumn<bool>("placed");
        QTest::addColumn<QPoint>("position");
        // The screen file holds left and top, each ended by CR. Here "120.9" is read as 120. A top
        // of 0, or a missing top, keeps the default placement, and with no file at all the window
        // goes to 50, 70.
        QTest::newRow("screen file") << QByteArray("-40\r120.9\r") << true << QPoint(-40, 120);
        QTest::newRow("top 0 keeps the default place")
            << QByteArray("300\r0\r") << false << QPoint();
        QTest::newRow("empty top") << QByteArray("300\r") << false << QPoint();
        QTest::newRow("no screen file: 50, 70") << QByteArray() << true << QPoint(50, 70);
    }
    void positionFromTheFilesAndWrittenOnClose()
    {
        QFETCH(QByteArray, screenFile);
        QFETCH(bool, placed);
        QFETCH(QPoint, position);
        Client c;
        c.writeSettings(serverSettings(5104), WindowPosition{600, 500});
        if (!screenFile.isEmpty()) {
            QFile f(c.dir.filePath("ZelphoScreen.txt"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(screenFile);
        }
        c.open();
        if (placed) {
            QCOMPARE(c.window->pos(), position);
        } else {
            // The default placement is taken to be where a fresh QMainWindow appears when shown.
            QMainWindow unplaced;
            unplaced.show();
            QCOMPARE(c.window->pos(), unplaced.pos());
        }

        // On close the current position is written back in the same CR-ended form, replacing any
        // earlier content.
        c.window->move(33, 44);
        QVERIFY(c.window->close());
        QCOMPARE(fileBytes(c.dir.filePath("ZelphoScreen.txt")), QByteArray("33\r44\r"));
    }

    void failedScreenFileWriteIsShown()
    {
        Client c;
        c.writeSettings(serverSettings(5104));
        c.open();
        // A folder where the file should be: the write cannot succeed.
        QVERIFY(QDir(c.dir.path()).mkdir("ZelphoScreen.txt"));
        QVERIFY(c.window->close());
        QCOMPARE(c.messages.size(), 1);
        QVERIFY2(c.messages.first().contains("ZelphoScreen.txt"), qPrintable(c.messages.first()));
    }

    void startsMinimisedWhenAsked()
    {
        Client c;
        Settings s = serverSettings(5104);
        // The lower-case "ja" is enough to start the window minimised.
        s.pub_MinimiertStarten = "ja";
        c.writeSettings(s);
        c.open();
        QVERIFY(c.window->windowState() & Qt::WindowMinimized);
    }

    void startupDialogOpensWhenSettingsAreUnusable_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QString>("orbel1");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("dialog");
        // The configuration dialog opens at start-up when there is no settings file, or when the
        // server or the port is only one character long. Label2 stays empty in every case.
        QTest::newRow("no settings file") << false << ""
                                          << "" << true;
        QTest::newRow("one-character port") << true << "127.0.0.1"
                                            << "7" << true;
        QTest::newRow("one-character server") << true << "x"
                                              << "5104" << true;
        QTest::newRow("usable") << true << "127.0.0.1"
                                << "5104" << false;
    }
    void startupDialogOpensWhenSettingsAreUnusable()
    {
        QFETCH(bool, withFile);
        QFETCH(QString, orbel1);
        QFETCH(QString, port);
        QFETCH(bool, dialog);
        Client c;
        if (withFile) {
            Settings s = serverSettings(0, orbel1);
            s.pub_Port = port;
            c.writeSettings(s);
        }
        ModalAnswer answer;
        c.open();
        QCOMPARE(answer.className, dialog ? QString("zelpho::Config") : QString());
        QVERIFY(c.child<QLabel>("Label2")->text().isEmpty());
        if (!dialog)
            QApplication::processEvents();
    }

    void menuItemsOpenTheGateAndTheAboutBox()
    {
        Client c;
        Settings s = serverSettings(5104);
        s.pub_Ortsvorwahl = "030";
        s.pub_AnlagenNr = "123";
        s.pub_Durchwahl = "45";
        c.writeSettings(s);
        c.open();
        // Each ModalAnswer is made just before its trigger, so it records only the modal that this
        // action opens.
        ModalAnswer about;
        c.window->menuBar()->findChild<QAction*>("InfoInfo")->trigger();
        QCOMPARE(about.className, QString("zelpho::About"));
        // The area code, a blank, then the system number and extension run together: "030" and
        // "12345" here.
        QCOMPARE(about.phone, QString("Phone: 030 12345"));

        ModalAnswer config;
        c.window->menuBar()->findChild<QAction*>("EinstellungenKonfiguration")->trigger();
        QCOMPARE(config.className, QString("zelpho::Config"));
    }

    void aboutPhoneLine()
    {
        Settings s;
        // With empty settings the prefix and both blanks remain: "Phone:" plus a blank plus empty
        // parts around another blank.
        QCOMPARE(phoneLine(s), QString("Phone:  "));
        About box(s);
        QCOMPARE(box.size(), QSize(299, 171));
        QCOMPARE(box.findChild<QLabel*>("Label1")->text(), QString("Zelpho V 3.2"));
    }

    void keysOfTheNumberField()
    {
        LineServer server;
        QVERIFY(server.listen());
        Client c;
        c.writeSettings(serverSettings(server.port()));
        c.open();
        QLineEdit* number = c.number();
        number->setText("0301234567");
        // A shifted W neither dials nor is tested further. A plain w dials, and the letter is then
        // typed into the field.
        QTest::keyClick(number, 'W', Qt::ShiftModifier); // upper case does nothing
        QTest::keyClick(number, 'w');
        QTRY_COMPARE_WITH_TIMEOUT(
            server.received(),
            QByteArray("linemakecall##benutzer1##geheim##201##zelpho00301234567\r\n"), 3000);
        server.take();
        QCOMPARE(number->text(), QString("0301234567w"));
        QTest::keyClick(number, 'a');
        QTRY_COMPARE_WITH_TIMEOUT(server.received(),
                                  QByteArray("lineanswer##benutzer1##geheim##\r\n"), 3000);
        server.take();
        // With Control held (Command on the home system) the letter acts alike.
        QTest::keyClick(number, Qt::Key_T, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(server.received(),
                                  QByteArray("linedrop##benutzer1##geheim##201\r\n"), 3000);
        server.take();
        // A further short wait shows that each key sent exactly one line.
        QTest::qWait(100);
        QCOMPARE(server.received(), QByteArray());
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
