/*
 * Drives the Config dialog's apply button and checks two effects: the four shortcuts it registers
 * through a defaults command, and the settings it saves afterwards. Each test builds the dialog
 * over m_settings, sets modifier boxes and keys with setColumns, clicks btnUebernehmen, then
 * compares the recorded command arguments, the record and the saved file. The tool folder passed
 * to the dialog holds m_defaults, which records every call and fails it, so the tests also show
 * that failed registrations do not stop the save. The last test instead points the dialog at the
 * folder of DEFAULTS_TOOL and reads back what that tool kept.
 */
#include "client/settings/configdialog.h"
#include "files.h"
#include "process.h"
#include "widgettesting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace zelpho;
using namespace zelpho::testing;

namespace {

// One row of the shortcut page: prefix starts the object names of its CMD box, Ctrl box and Taste
// combo box, and key is the text put into the combo box, which may be empty or longer than one
// letter.
struct Column
{
    const char* prefix;
    bool cmd;
    bool ctrl;
    const char* key;
};

} // namespace

class ConfigApplyTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_app;
    // m_tools must be declared before m_defaults, because members are initialised in declaration
    // order and m_defaults takes its path from m_tools.
    QTemporaryDir m_tools;
    Settings m_settings;
    // A `defaults` that records its arguments and fails, first on PATH.
    RecordingTool m_defaults{QDir(m_tools.path()).filePath("defaults"), 1};

    QList<QStringList> recordedCalls() const { return m_defaults.calls(); }

    // Only the rows passed in are touched; every other row keeps what the dialog opened with.
    void setColumns(Config& dialog, const std::vector<Column>& columns)
    {
        for (const Column& c : columns) {
            const QByteArray p(c.prefix);
            control<QCheckBox>(&dialog, p + "CMD")->setChecked(c.cmd);
            control<QCheckBox>(&dialog, p + "Ctrl")->setChecked(c.ctrl);
            control<QComboBox>(&dialog, p + "Taste")->setCurrentText(QString::fromUtf8(c.key));
        }
    }

private slots:
    // Every later test depends on the recording tool having been created.
    void initTestCase() { QVERIFY(m_defaults.ok()); }

    // Clears the call log and the settings file so each test sees only its own calls and opens the
    // dialog without a stored file, with the record reset as well.
    void init()
    {
        QFile::remove(m_defaults.logPath());
        QFile::remove(QDir(m_app.path()).filePath(kConfigFileName));
        m_settings = Settings();
    }

    void appliesTheFourShortcutsInOrderThenSaves()
    {
        MessageRecorder messages;
        Config dialog(m_settings, {m_app.path(), {}, {m_tools.path()}});
        dialog.show();
        setColumns(dialog, {
                               {"Wahl", true, true, "W"},
                               {"Zwischenablage", false, true, "n"},
                               {"Abheben", false, false, "B"},
                               {"Trennen", true, false, "AB"},
                           });

        QTest::mouseClick(control<QPushButton>(&dialog, "btnUebernehmen"), Qt::LeftButton);

        // Each argument list pairs a service name with a key equivalent: ^ marks Ctrl, @ marks
        // Command, then the key as an upper-case code point, so Ctrl with "n" gives ^\U004E.
        // Abheben has no modifier and gets @, and Trennen's "AB" is not one letter, so T is
        // registered instead.
        const QList<QStringList> expected = {
            defaultsRegistration("ZelphoWaehlen", "^@\\U0057"),
            defaultsRegistration("ZelphoClipboard", "^\\U004E"),
            defaultsRegistration("ZelphoAbheben", "@\\U0042"),
            defaultsRegistration("ZelphoTrennen", "@\\U0054"),
        };
        // Exactly four calls, in the order dial, clipboard, answer, hang up.
        QCOMPARE(recordedCalls(), expected);

        // No modifier ticked: Command is forced, in the box and in the record.
        QVERIFY(control<QCheckBox>(&dialog, "AbhebenCMD")->isChecked());
        QVERIFY(m_settings.pub_AbhebenCMD);
        QVERIFY(!m_settings.pub_AbhebenCTRL);
        QVERIFY(!m_settings.pub_ZwischenAblageCMD);
        QVERIFY(!control<QCheckBox>(&dialog, "ZwischenablageCMD")->isChecked());
        // The record keeps the key text as chosen, lower case and two letters included, even where
        // the registration used another key.
        QCOMPARE(m_settings.pub_ZwischenAblageTaste, QStringLiteral("n"));
        QCOMPARE(m_settings.pub_TrennenTaste, QStringLiteral("AB"));

        // Every command failed, and the save still ran.
        QCOMPARE(messages.messages,
                 QStringList{QStringLiteral("Einstellungen gespeichert, bitte neu starten")});
        QVERIFY(!dialog.isVisible());
        const QStringList lines =
            QString::fromLatin1(fileBytes(QDir(m_app.path()).filePath(kConfigFileName)))
                .split('\r');
        // More than 40 pieces make sure the twelve taken from index 28 all exist; CMD there reads
        // Ja, Ja (forced), Ja, Nein for dial, answer, hang up, clipboard.
        QVERIFY(lines.size() > 40);
        // CMD in the order dial, answer, hang up, clipboard, then CTRL, then keys.
        QCOMPARE(lines.mid(28, 12), QStringList({"Ja", "Ja", "Ja", "Nein", "Ja", "Nein", "Nein",
                                                 "Ja", "W", "B", "AB", "n"}));
    }

    void keysThatAreNotOneLetterFallBack()
    {
        MessageRecorder messages;
        Config dialog(m_settings, {m_app.path(), {}, {m_tools.path()}});
        dialog.show();
        // An empty key, a digit, two letters and a leading blank are all not one letter, and each
        // registration falls back to another letter.
        setColumns(dialog, {
                               {"Wahl", true, false, ""},
                               {"Zwischenablage", true, false, "5"},
                               {"Abheben", true, false, "AB"},
                               {"Trennen", true, false, " T"},
                           });
        QTest::mouseClick(control<QPushButton>(&dialog, "btnUebernehmen"), Qt::LeftButton);
        const QList<QStringList> expected = {
            defaultsRegistration("ZelphoWaehlen", "@\\U0057"),
            defaultsRegistration("ZelphoClipboard", "@\\U0057"),
            defaultsRegistration("ZelphoAbheben", "@\\U0041"),
            defaultsRegistration("ZelphoTrennen", "@\\U0054"),
        };
        QCOMPARE(recordedCalls(), expected);
        // The record keeps every box text unchanged, the empty one included.
        QCOMPARE(m_settings.pub_WahlTaste, QString());
        QCOMPARE(m_settings.pub_ZwischenAblageTaste, QStringLiteral("5"));
        QCOMPARE(m_settings.pub_AbhebenTaste, QStringLiteral("AB"));
        QCOMPARE(m_settings.pub_TrennenTaste, QStringLiteral(" T"));
    }

    void aRefusedSaveLeavesTheShortcutsInMemoryOnly()
    {
        // A stored configuration password makes the later save fail with the mismatch message,
        // since nothing is typed into the password fields.
        Settings stored;
        InitConfigData(stored);
        stored.pub_passwordConfig = "geheim";
        QString error;
        QVERIFY2(writeConfigFile(stored, m_app.path(), {}, &error), qPrintable(error));
        const QByteArray before = fileBytes(QDir(m_app.path()).filePath(kConfigFileName));
        MessageRecorder messages;
        Config dialog(m_settings, {m_app.path(), {}, {m_tools.path()}});
        dialog.show();
        setColumns(dialog, {{"Trennen", false, false, "X"}});

        QTest::mouseClick(control<QPushButton>(&dialog, "btnUebernehmen"), Qt::LeftButton);

        // The registrations run before the save is refused: all four calls are made, and Trennen's
        // is the fourth, with Command forced and the key X.
        QCOMPARE(recordedCalls().size(), 4);
        QCOMPARE(recordedCalls().at(3), defaultsRegistration("ZelphoTrennen", "@\\U0058"));
        QCOMPARE(messages.messages, QStringList{QStringLiteral("Passwörter nicht identisch:")});
        QVERIFY(dialog.isVisible());
        // The record takes the forced Command tick and the new key although the file stays byte
        // for byte as before.
        QVERIFY(m_settings.pub_TrennenCMD);
        QVERIFY(!m_settings.pub_TrennenCTRL);
        QCOMPARE(m_settings.pub_TrennenTaste, QStringLiteral("X"));
        QCOMPARE(fileBytes(QDir(m_app.path()).filePath(kConfigFileName)), before);
    }

    void theStandInDefaultsKeepsWhatWasRegistered()
    {
        QTemporaryDir config;
        // The variable points the tool at an empty temporary folder; the old value, or its
        // absence, is restored before any comparison can end the test early.
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        MessageRecorder messages;
        {
            // The tool folder given here is the one holding DEFAULTS_TOOL, so that executable
            // receives the registrations; the dialog is destroyed at the end of the block, before
            // the read.
            Config dialog(m_settings,
                          {m_app.path(), {}, {QFileInfo(DEFAULTS_TOOL).absolutePath()}});
            dialog.show();
            setColumns(dialog, {{"Abheben", false, true, "q"}});
            QTest::mouseClick(control<QPushButton>(&dialog, "btnUebernehmen"), Qt::LeftButton);
        }
        // Reading pbs NSServicesStatus lists the registered services with their key equivalents.
        const ProcessRun read = runProcess(DEFAULTS_TOOL, {"read", "pbs", "NSServicesStatus"});
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(read.exitCode, 0);
        const QString& out = read.out;
        // Only Abheben changed: Ctrl alone with "q" gives ^\U0051, while the other three keep the
        // dialog's opening keys with both modifiers.
        const QStringList expected = {
            "\"\\\"(null) - ZelphoWaehlen - runWorkflowAsService\\\"\" = { \"key_equivalent\" "
            "=\"^@\\U0057\"; };",
            "\"\\\"(null) - ZelphoClipboard - runWorkflowAsService\\\"\" = { \"key_equivalent\" "
            "=\"^@\\U005A\"; };",
            "\"\\\"(null) - ZelphoAbheben - runWorkflowAsService\\\"\" = { \"key_equivalent\" "
            "=\"^\\U0051\"; };",
            "\"\\\"(null) - ZelphoTrennen - runWorkflowAsService\\\"\" = { \"key_equivalent\" "
            "=\"^@\\U0054\"; };",
        };
        for (const QString& entry : expected)
            QVERIFY2(out.contains(entry), qPrintable(out));
    }
};

QTEST_MAIN(ConfigApplyTest)
#include "config_apply_test.moc"
