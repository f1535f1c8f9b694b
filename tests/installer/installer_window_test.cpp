/*
 * Drives the installer window through QtTest. Each test builds an Installation: a temporary home
 * and installation folder filled with the build's service bundles and clean-up scripts, an
 * AdminRight script with a chosen body, and a recording defaults tool found through the context's
 * tool path. Clicking the setup button is expected to check admin rights, clean up, copy the four
 * bundles, write the settings file and register four shortcuts, with each message captured by a
 * MessageRecorder instead of a dialog. callsAtMessage ties each message to the number of shortcut
 * calls made by then, which checks their order. Other tests cover layout, language switch, the
 * edit menu, hidden buttons and quitting.
 */
#include "files.h"
#include "process.h"
#include "settingsfixtures.h"
#include "widgettesting.h"

#include "installer/installcontext.h"
#include "installer/window1.h"
#include "shared/widgets/messagebox.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <functional>

#include <memory>

using namespace zelpho;
using namespace zelpho::installer;
using namespace zelpho::testing;

namespace {

// Expected when AdminRight does not answer pass, with the window in its default German.
const QString kAdminMessage =
    QStringLiteral("Sie benötigen zur Installation admin-Rechte. Installation fehlgeschlagen.");
// Completion message; the English row of fullInstallation expects it in German too.
const QString kDone = QStringLiteral("Zelpho wurde installiert.");
// The four bundles copied from the build into the installation folder, and by the installer on
// into the services folder.
const QStringList kBundles = {"ZelphoWaehlen.workflow", "ZelphoAbheben.workflow",
                              "ZelphoTrennen.workflow", "ZelphoClipboard.workflow"};

// What the `defaults` stand-in receives for one shortcut.
QStringList defaultsCall(const QString& workflow, const QString& code)
{
    // code completes the \U00 escape, so 57 gives ^@\U0057 as in the core test's command strings.
    return defaultsRegistration(workflow, "^@\\U00" + code);
}

// Expected recording of a full installation, in the order installerShortcutCommands fixes.
const QList<QStringList> kAllFourCalls = {
    defaultsCall("ZelphoWaehlen", "57"), defaultsCall("ZelphoAbheben", "41"),
    defaultsCall("ZelphoTrennen", "54"), defaultsCall("ZelphoClipboard", "5A")};

// A temporary home and installation folder laid out like a real one: the
// service bundles and clean-up scripts of the build, a stand-in AdminRight
// and a stand-in `defaults` that writes down what it is given.
struct Installation
{
    // Declared before defaults, whose initializer needs a path inside it; member order decides
    // initialization order.
    QTemporaryDir tmp;
    InstallContext ctx;
    RecordingTool defaults{tmp.filePath("tools/defaults")};
    MessageRecorder recorder;
    // Reference to the recorder's list, so tests read and clear it directly.
    QStringList& messages = recorder.messages;
    QList<int> callsAtMessage; // shortcut calls made when each message came

    QString install(const QString& rel = {}) const { return tmp.filePath("install/" + rel); }
    QString services() const { return ctx.servicesFolder(); }
    // How many times the recording tool has been run.
    int shortcutCalls() const { return int(defaults.calls().size()); }

    // adminBody becomes the body of the AdminRight script; a null array leaves the script out,
    // while an empty non-null one still writes a script.
    explicit Installation(const QByteArray& adminBody = "echo PASS")
    {
        const QString bin = QStringLiteral(ZELPHO_BIN_DIR);
        QDir().mkpath(install("Resources"));
        QStringList args{"-a"};
        for (const QString& b : kBundles)
            args << bin + "/" + b;
        args << install();
        // cp -a keeps the modes of the build's bundles, such as the executable file
        // fullInstallation checks after the copy.
        QProcess::execute("cp", args);
        // AdminRight is not among these; it is written below from adminBody.
        for (const char* f : {"DateienLoeschenScript", "LoescheZelphoAppScript", "Halden_logo.jpg"})
            QFile::copy(bin + "/Resources/" + f, install("Resources/") + f);
        // One bundle gets a deeper tree, to see it reproduced.
        writeFile(install("ZelphoWaehlen.workflow/Contents/Resources/de.lproj/deep/a.txt"), "deep");
        if (!adminBody.isNull())
            writeFile(install("Resources/AdminRight"), "#!/bin/sh\n" + adminBody + "\n", true);

        // Called with two arguments here; fullInstallation then expects the settings file in the
        // installation folder.
        ctx = InstallContext::forProgram(install(), tmp.filePath("home"));
        // Lets the window find the recording defaults in tools/.
        ctx.toolPath = QStringList{tmp.filePath("tools")};
        QDir().mkpath(ctx.home);
        // The lambda captures this, so the recorder must not be used once the Installation is
        // gone.
        recorder.onMessage = [this] { callsAtMessage << shortcutCalls(); };
    }

    // Shown so that isVisible reports each control's own visibility, which needs visible
    // ancestors. Tests that change ctx do so before calling this.
    std::unique_ptr<Window1> openWindow() const
    {
        auto w = std::make_unique<Window1>(ctx);
        w->show();
        return w;
    }
};

// Controls the window has but keeps hidden; tests check they stay hidden after setup and after
// being clicked.
QList<QWidget*> hiddenControls(const Window1& w)
{
    return {w.PushButton1, w.PushButton3, w.PushButton5, w.TextEnglisch,
            w.TextDeutsch, w.PushButton7, w.PushButton8};
}

} // namespace

class InstallerWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs fullInstallation once for each row added in fullInstallation_data.
    void fullInstallation_data();
    void fullInstallation();
    void existingSettingsFileIsKeptAndReportedBeforeTheShortcuts();
    void sharedInstallationWritesTheSettingsIntoTheUsersFolder();
    void adminRightDecides_data();
    void adminRightDecides();
    void windowLayout();
    void languageSwitchReplacesTheWelcomeText();
    void editMenuActsOnTheFocusedText();
    void hiddenButtons();
    void programEndsByButtonAndMenu();
};

void InstallerWindowTest::fullInstallation_data()
{
    QTest::addColumn<int>("popupRow");
    // line27 holds the language word passed to installerSettingsFile for the expected bytes.
    QTest::addColumn<QByteArray>("line27");
    QTest::newRow("Deutsch") << 0 << QByteArray("Deutsch");
    QTest::newRow("English") << 1 << QByteArray("English");
}

void InstallerWindowTest::fullInstallation()
{
    QFETCH(int, popupRow);
    QFETCH(QByteArray, line27);
    Installation inst;
    // Left by an earlier installation: the clean-up and the copy replace it.
    writeFile(inst.services() + "/ZelphoAbheben.workflow/Contents/stale.txt", "old");
    // The Waehlen bundle is absent at the start, so its presence afterwards comes from the
    // installer's copy.
    QVERIFY(!QFileInfo::exists(inst.services() + "/ZelphoWaehlen.workflow"));

    auto w = inst.openWindow();
    // Choosing the row switches the language before setup runs.
    w->PopupMenu1->setCurrentIndex(popupRow);
    QTest::mouseClick(w->PushButton4, Qt::LeftButton);

    // Exactly one message; a kept-file notice or an error would add another.
    QCOMPARE(inst.messages, QStringList{kDone});
    for (const QString& b : kBundles)
        QCOMPARE(snapshot(inst.services() + "/" + b), snapshot(inst.install(b)));
    QVERIFY(snapshot(inst.services() + "/ZelphoWaehlen.workflow")
                .contains("Contents/Resources/de.lproj/deep/a.txt"));
    QVERIFY(QFileInfo(inst.services() + "/ZelphoTrennen.workflow/Contents/bin/ZelphoTrennen")
                .isExecutable());
    QCOMPARE(
        QDir(inst.services()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{"ZelphoAbheben.workflow", "ZelphoClipboard.workflow", "ZelphoTrennen.workflow",
                     "ZelphoWaehlen.workflow"}));
    // In this layout the settings file goes into the installation folder.
    QCOMPARE(fileBytes(inst.install("ZelphoConfig.txt")), installerSettingsFile(line27));
    QCOMPARE(inst.defaults.calls(), kAllFourCalls);
    for (QWidget* hidden : hiddenControls(*w))
        QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));
}

void InstallerWindowTest::sharedInstallationWritesTheSettingsIntoTheUsersFolder()
{
    // As from the package: the installation folder is not the user's to write.
    Installation inst;
    // Points the settings at the user's folder, as forProgram does for a folder the user cannot
    // write.
    inst.ctx.settingsDir = inst.ctx.home + "/.config/Zelpho";
    const auto installBefore = snapshot(inst.install());

    auto w = inst.openWindow();
    w->PopupMenu1->setCurrentIndex(1);
    QTest::mouseClick(w->PushButton4, Qt::LeftButton);

    QCOMPARE(inst.messages, QStringList{kDone});
    QCOMPARE(fileBytes(inst.ctx.settingsDir + "/ZelphoConfig.txt"),
             installerSettingsFile("English"));
    // Nothing may be written into the installation folder.
    QCOMPARE(snapshot(inst.install()), installBefore);
    for (const QString& b : kBundles)
        QCOMPARE(snapshot(inst.services() + "/" + b), snapshot(inst.install(b)));
    QCOMPARE(inst.defaults.calls(), kAllFourCalls);
}

void InstallerWindowTest::existingSettingsFileIsKeptAndReportedBeforeTheShortcuts()
{
    const QString german = "Vorhandene Zelpho Konfigurations-Datei wurde nicht überschrieben!";
    const QString english = "Existing Zelpho config. file was not replaced";
    for (int row : {0, 1}) {
        Installation inst;
        // An empty file counts as existing and must be kept empty.
        writeFile(inst.install("ZelphoConfig.txt"), "");
        auto w = inst.openWindow();
        w->PopupMenu1->setCurrentIndex(row);
        QTest::mouseClick(w->PushButton4, Qt::LeftButton);

        // The kept notice comes first, in the chosen language, then the completion message.
        QCOMPARE(inst.messages, (QStringList{row == 0 ? german : english, kDone}));
        // The kept notice came before any shortcut call, the completion message after all four.
        QCOMPARE(inst.callsAtMessage, (QList<int>{0, 4}));
        QCOMPARE(fileBytes(inst.install("ZelphoConfig.txt")), QByteArray());
        QCOMPARE(inst.defaults.calls(), kAllFourCalls);
    }
}

// Only a script that prints pass, in either case, and exits with status zero lets setup go on.
void InstallerWindowTest::adminRightDecides_data()
{
    QTest::addColumn<QByteArray>("script"); // null: no AdminRight script at all
    QTest::addColumn<bool>("installs");
    QTest::newRow("PASS") << QByteArray("echo PASS") << true;
    QTest::newRow("pass") << QByteArray("echo pass") << true;
    QTest::newRow("empty") << QByteArray("true") << false;
    QTest::newRow("FAIL") << QByteArray("echo FAIL") << false;
    QTest::newRow("PASS but fails") << QByteArray("echo PASS; exit 3") << false;
    QTest::newRow("missing") << QByteArray() << false;
}

void InstallerWindowTest::adminRightDecides()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, installs);
    Installation inst(script);
    // Stale items that show whether clean-up ran: on refusal they must stay untouched.
    writeFile(inst.services() + "/ZelphoAbheben.workflow/Contents/stale.txt", "old");
    writeFile(inst.ctx.applicationsFolder() + "/Zelpho.app/Contents/zelpho", "old client");
    const auto servicesBefore = snapshot(inst.services());

    auto w = inst.openWindow();
    QTest::mouseClick(w->PushButton4, Qt::LeftButton);

    if (installs) {
        QCOMPARE(inst.messages, QStringList{kDone});
        QVERIFY(QFileInfo::exists(inst.install("ZelphoConfig.txt")));
        // The app clean-up has removed the old Zelpho.app.
        QVERIFY(!QFileInfo::exists(inst.ctx.applicationsFolder() + "/Zelpho.app"));
        QCOMPARE(inst.shortcutCalls(), 4);
        return;
    }
    QCOMPARE(inst.messages, QStringList{kAdminMessage});
    QCOMPARE(snapshot(inst.services()), servicesBefore);
    QVERIFY(QFileInfo::exists(inst.ctx.applicationsFolder() + "/Zelpho.app/Contents/zelpho"));
    QVERIFY(!QFileInfo::exists(inst.install("ZelphoConfig.txt")));
    // The defaults tool never ran, so it never wrote its log.
    QVERIFY(!QFileInfo::exists(inst.defaults.logPath()));
}

void InstallerWindowTest::windowLayout()
{
    Installation inst;
    auto w = inst.openWindow();
    // Waits until the window is shown, so the geometries compared below are settled.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    QCOMPARE(w->windowTitle(), QString("Zelpho Installer"));
    QCOMPARE(w->centralWidget()->size(), QSize(592, 402));
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));

    const struct
    {
        QWidget* control;
        QRect geometry;
        QString caption;
    } shown[] = {
        {w->PushButton4, {447, 357, 125, 25}, "Setup starten"},
        {w->PushButton6, {306, 357, 129, 25}, "Programm beenden"},
        {w->TextArea1, {176, 20, 408, 286}, {}},
        {w->Canvas1, {20, 21, 154, 83}, {}},
        {w->PopupMenu1, {487, 319, 85, 18}, {}},
    };
    for (const auto& c : shown) {
        QVERIFY2(c.control->isVisible(), qPrintable(c.control->objectName()));
        QCOMPARE(c.control->geometry(), c.geometry);
        if (auto* b = qobject_cast<QPushButton*>(c.control))
            QCOMPARE(b->text(), c.caption);
    }
    // The hidden buttons still carry their captions.
    QCOMPARE(w->PushButton1->text(), QString("Ohne Titel"));
    QCOMPARE(w->PushButton3->text(), QString("aktueller Ordner"));
    QCOMPARE(w->PushButton5->text(), QString("admin"));
    QCOMPARE(w->PushButton7->text(), QString("Ohne Titel"));
    QCOMPARE(w->PushButton8->text(), QString("Delete"));
    for (QWidget* hidden : hiddenControls(*w))
        QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));

    QCOMPARE(w->Canvas1->pixmap().size(), QSize(154, 83));
    QCOMPARE(w->PopupMenu1->count(), 2);
    QCOMPARE(w->PopupMenu1->currentText(), QString("Deutsch"));
    QCOMPARE(w->pub_Sprache, QString("Deutsch"));
    QVERIFY(w->TextArea1->toPlainText().startsWith("Vielen Dank"));
    // The German welcome text has four paragraphs.
    QCOMPARE(w->TextArea1->document()->blockCount(), 4); // paragraphs
    QVERIFY(w->TextArea1->toPlainText().contains("Adressbuch"));
    QVERIFY(!w->TextArea1->isReadOnly());
    // Editable, but focus comes only by clicking.
    QCOMPARE(w->TextArea1->focusPolicy(), Qt::ClickFocus);

    // Flattens the menu bar into titles, item texts each followed by their portable shortcut, and
    // -- for separators, so one comparison checks order, texts and shortcuts; an item without a
    // shortcut ends in a space.
    QStringList menus;
    for (QAction* a : w->menuBar()->actions()) {
        menus << a->text();
        for (QAction* item : a->menu()->actions())
            menus << (item->isSeparator()
                          ? QString("--")
                          : item->text() + " " +
                                item->shortcut().toString(QKeySequence::PortableText));
    }
    QCOMPARE(menus,
             (QStringList{"&Ablage", "Beenden Ctrl+Q", "&Bearbeiten", "&Rückgängig Ctrl+Z", "--",
                          "&Ausschneiden Ctrl+X", "&Kopieren Ctrl+C", "&Einfügen Ctrl+V",
                          "&Löschen ", "--", "&Alles auswählen Ctrl+A"}));
}

void InstallerWindowTest::languageSwitchReplacesTheWelcomeText()
{
    Installation inst;
    auto w = inst.openWindow();
    w->PopupMenu1->setCurrentIndex(1);
    QCOMPARE(w->pub_Sprache, QString("English"));
    const QString english = w->TextArea1->toPlainText();
    QVERIFY(english.startsWith("Thank you"));
    QCOMPARE(w->TextArea1->document()->blockCount(), 2); // paragraphs
    QVERIFY(english.contains("Services menu"));
    QVERIFY(!english.contains("address book", Qt::CaseInsensitive));

    // Text typed by the user does not survive switching the language back.
    w->TextArea1->setPlainText("typed by the user");
    w->PopupMenu1->setCurrentIndex(0);
    QCOMPARE(w->pub_Sprache, QString("Deutsch"));
    // TextDeutsch holds the German text that the switch puts back.
    QCOMPARE(w->TextArea1->toPlainText(), w->TextDeutsch->toPlainText());
    QVERIFY(w->TextArea1->toPlainText().startsWith("Vielen Dank"));
    QCOMPARE(w->PushButton4->text(), QString("Setup starten"));
}

void InstallerWindowTest::editMenuActsOnTheFocusedText()
{
    Installation inst;
    auto w = inst.openWindow();
    w->activateWindow();
    // The window must be active before focus can land in the text area.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->TextArea1->setFocus();
    // Focus arrives through the event loop, so the check is retried for up to 2 s.
    QTRY_VERIFY_WITH_TIMEOUT(w->TextArea1->hasFocus(), 2000);
    // QVERIFY2 returns only from the lambda; a missing action fails the test while the calls after
    // it still run.
    auto trigger = [&](const char* name) {
        auto* action = w->menuBar()->findChild<QAction*>(name);
        QVERIFY2(action, name);
        action->trigger();
    };
    trigger("EditSelectAll");
    QVERIFY(w->TextArea1->textCursor().hasSelection());
    // Select all, then clear, empties the text; undo must bring the welcome text back.
    trigger("EditClear");
    QCOMPARE(w->TextArea1->toPlainText(), QString());
    trigger("EditUndo");
    QVERIFY(w->TextArea1->toPlainText().startsWith("Vielen Dank"));
}

void InstallerWindowTest::hiddenButtons()
{
    {
        Installation inst;
        auto w = inst.openWindow();
        // With a passing admin check PushButton5 reports Admin and PushButton8 reports Erg: 0.
        w->PushButton5->click();
        QCOMPARE(inst.messages, QStringList{"Admin"});
        w->PushButton8->click();
        QCOMPARE(inst.messages, (QStringList{"Admin", "Erg: 0"}));
        inst.messages.clear();
        w->PushButton1->click();
        // PushButton1 reports an empty message, then whether the folder below exists: Ist net da
        // before it is made, Ist da after.
        QCOMPARE(inst.messages, (QStringList{"", "Ist net da"}));
        QDir().mkpath(inst.ctx.home + "/Library/Address Book Plug-Ins");
        w->PushButton1->click();
        QCOMPARE(inst.messages, (QStringList{"", "Ist net da", "", "Ist da"}));

        inst.messages.clear();
        w->PushButton7->click();
        // The text shown and put on the clipboard is this string, while the recorded call is the
        // single Waehlen registration from kAllFourCalls.
        const QString tried = "defaults write pbs NSServicesStatus -dict-add  '\"(null) - "
                              "ZelphoWählen - runWorkflowAsService\"' '{ \"key_equivalent\" "
                              "=\"^@\\U004C\"; }'";
        QCOMPARE(inst.messages, QStringList{tried});
        QCOMPARE(QApplication::clipboard()->text(), tried);
        QCOMPARE(inst.defaults.calls(), QList<QStringList>{defaultsCall("ZelphoWaehlen", "57")});

        inst.messages.clear();
        // PushButton3 reports nothing.
        w->PushButton3->click();
        QCOMPARE(inst.messages, QStringList{});
        for (QWidget* hidden : hiddenControls(*w))
            QVERIFY2(!hidden->isVisible(), qPrintable(hidden->objectName()));
    }
    {
        // With a failing admin check, PushButton5 is silent and PushButton8 shows kAdminMessage
        // and removes nothing from the services folder.
        Installation inst("echo FAIL");
        writeFile(inst.services() + "/ZelphoWaehlen.workflow/x", "old");
        auto w = inst.openWindow();
        w->PushButton5->click();
        QCOMPARE(inst.messages, QStringList{});
        w->PushButton8->click();
        QCOMPARE(inst.messages, QStringList{kAdminMessage});
        QVERIFY(QFileInfo::exists(inst.services() + "/ZelphoWaehlen.workflow/x"));
    }
}

void InstallerWindowTest::programEndsByButtonAndMenu()
{
    Installation inst;
    auto w = inst.openWindow();
    const std::function<void()> ways[] = {
        [&] { QTest::mouseClick(w->PushButton6, Qt::LeftButton); },
        [&] { w->menuBar()->findChild<QAction*>("FileQuit")->trigger(); },
    };
    for (const auto& way : ways) {
        // Queued, so the click or action runs once exec has started the event loop.
        QTimer::singleShot(0, way);
        QTimer guard;
        guard.setSingleShot(true);
        // If the window does not end the loop within 5 s, the loop exits with 99 so the comparison
        // fails instead of hanging.
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(5000);
        // exec returns the code passed to exit; 0 means the window ended the loop itself, and this
        // must hold for both ways in turn.
        QCOMPARE(QCoreApplication::exec(), 0);
    }
    // Quitting shows no message.
    QVERIFY(inst.messages.isEmpty());
}

// Creates the QApplication the widgets need and runs the slots; the moc include supplies the
// Q_OBJECT code for a class declared in this file.
QTEST_MAIN(InstallerWindowTest)
#include "installer_window_test.moc"
