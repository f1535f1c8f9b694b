/*
 * Tests of the Config dialog's five-page window: how it opens with and without a stored settings
 * file, its captions per language, the rules run when a field gains or loses focus, the login
 * boxes, and what Save, Cancel and the close box do. Each test builds a Config over the shared
 * m_settings record and an environment naming the settings folder, and MessageRecorder catches the
 * messages the dialog shows. Tests that need stored values write a file with store first; init
 * empties the folder before each test. Save is checked three ways: the record, the bytes of the
 * settings file, and whether the dialog stays open after a refusal or failure. The directory page
 * writes a separate, owner-only file, and notifications go into a desktop file beside the
 * settings.
 */
#include "client/directory/directoryconfig.h"
#include "client/directory/recent.h"
#include "client/settings/configdialog.h"
#include "files.h"
#include "settingsfixtures.h"
#include "shared/desktopsettings.h"
#include "widgettesting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <utility>

#include <sys/stat.h>

using namespace zelpho;
using namespace zelpho::testing;

namespace {

// A literal ampersand in a tab text is written doubled so it is not taken as a mnemonic marker;
// undoing that lets the test compare with the caption as shown, such as "Einstellungen &
// Kopfnummer".
QString tabCaption(const QTabWidget* tabs, int index)
{
    return tabs->tabText(index).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// Writes a settings file with window position 50, 70 before the dialog opens; qFatal ends the
// whole run, since no later check means anything without that file.
void store(const Settings& s, const QString& dir)
{
    QString error;
    if (!writeConfigFile(s, dir, {50, 70}, &error))
        qFatal("cannot prepare the settings file: %s", qPrintable(error));
}

// Moves the pointer onto the box and off it again, as a user would.
void pointerCrosses(QWidget* box, QWidget* elsewhere)
{
    // The second move takes the pointer out of the box; the dialog acts on that leaving, not on
    // the tick itself.
    QTest::mouseMove(box, box->rect().center());
    QTest::mouseMove(elsewhere, elsewhere->rect().center());
}

} // namespace

class ConfigDialogTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Settings m_settings;
    // The position callback returns -12, 345, and these numbers reappear as the window position
    // among the saved values; the third element stays empty.
    ConfigEnvironment env() const
    {
        return {m_dir.path(), [] { return WindowPosition{-12, 345}; }, {}};
    }
    QString configPath() const { return QDir(m_dir.path()).filePath(kConfigFileName); }

private slots:
    // Removing and recreating the folder wipes every file and subfolder, including anything left
    // by a renamed folder, while keeping the path QTemporaryDir removes at the end; the record is
    // reset so no test sees another's values.
    void init()
    {
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        m_settings = Settings();
    }

    void opensWithTheDefaultsWhenThereIsNoFile()
    {
        // A value set beforehand shows that opening without a file resets the record too, not only
        // the fields.
        m_settings.pub_Orbel1 = "left over from before";
        Config dialog(m_settings, env());

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Zelpho Konfiguration"));
        QCOMPARE(dialog.size(), QSize(726, 492));
        // Equal minimum and maximum size fix the window at 726 by 492.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(dialog.isModal());
        auto* tabs = control<QTabWidget>(&dialog, "TabPanel1");
        QCOMPARE(tabs->count(), 5);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->geometry(), QRect(10, 0, 696, 440));

        QVERIFY(!m_settings.pub_ConfigReadOK);
        QCOMPARE(m_settings.pub_Orbel1, QString());
        QCOMPARE(control<QLineEdit>(&dialog, "Orbel1")->text(), QString());
        QCOMPARE(control<QLineEdit>(&dialog, "Port")->text(), QStringLiteral("5104"));
        QCOMPARE(control<QLineEdit>(&dialog, "WertAKZ")->text(), QStringLiteral("0"));
        QCOMPARE(control<QLineEdit>(&dialog, "TextField1")->text(), QStringLiteral("0"));
        QCOMPARE(control<QLineEdit>(&dialog, "EigeneLine")->text(), QStringLiteral("0"));
        QVERIFY(control<QLineEdit>(&dialog, "EigeneLine")->isReadOnly());
        QCOMPARE(control<QComboBox>(&dialog, "Sprache")->currentText(), QStringLiteral("Deutsch"));
        QVERIFY(control<QCheckBox>(&dialog, "OSXuser")->isChecked());
        QVERIFY(!control<QCheckBox>(&dialog, "OhneAnmeldung")->isChecked());
        QVERIFY(!control<QCheckBox>(&dialog, "CheckMinimiert")->isChecked());
        QVERIFY(control<QLineEdit>(&dialog, "User")->isEnabled());
        QVERIFY(control<QLineEdit>(&dialog, "Password")->isEnabled());
        QCOMPARE(control<QLabel>(&dialog, "PAssword1")->text(), QStringLiteral("Orbel Line"));
        // With no file, all nine boxes L1 to L9 open ticked.
        for (int digit = 1; digit <= 9; ++digit)
            QVERIFY2(control<QCheckBox>(&dialog, qPrintable(QStringLiteral("L%1").arg(digit)))
                         ->isChecked(),
                     qPrintable(QStringLiteral("L%1").arg(digit)));
        // Default key per shortcut row, each with CMD and Ctrl both ticked.
        const struct
        {
            const char* prefix;
            const char* key;
        } columns[] = {{"Wahl", "W"}, {"Zwischenablage", "Z"}, {"Abheben", "A"}, {"Trennen", "T"}};
        for (const auto& c : columns) {
            const QByteArray p(c.prefix);
            QCOMPARE(control<QComboBox>(&dialog, p + "Taste")->currentText(), QString(c.key));
            QVERIFY2(control<QCheckBox>(&dialog, p + "CMD")->isChecked(), c.prefix);
            QVERIFY2(control<QCheckBox>(&dialog, p + "Ctrl")->isChecked(), c.prefix);
        }
        // Passwords never show their characters.
        for (const char* name : {"Password", "PasswordConfig", "PasswordWiederholen"})
            QCOMPARE(control<QLineEdit>(&dialog, name)->echoMode(), QLineEdit::Password);
        // Only the apply button is the default button.
        QVERIFY(control<QPushButton>(&dialog, "btnUebernehmen")->isDefault());
        QVERIFY(!control<QPushButton>(&dialog, "btnSpeichern")->isDefault());
        QVERIFY(!control<QPushButton>(&dialog, "btnAbbrechen")->isDefault());
    }

    void showsTheStoredFile()
    {
        // The record is scribbled on first to show that the file, not the record as it was, fills
        // the dialog.
        store(storedSettings(), m_dir.path());
        m_settings.pub_Orbel1 = "not what the file says";
        Config dialog(m_settings, env());

        QVERIFY(m_settings.pub_ConfigReadOK);
        QCOMPARE(m_settings.pub_Orbel1, QStringLiteral("192.0.2.10"));
        const struct
        {
            const char* field;
            const char* text;
        } fields[] = {
            {"Orbel1", "192.0.2.10"}, {"Orbel2", "192.0.2.11"},    {"Port", "5105"},
            {"User", "benutzer1"},    {"Password", "geheim"},      {"OrbelLine", "TM 201"},
            {"WertAKZ", "9"},         {"Ortsvorwahl", "089"},      {"AnlagenNr", "12345"},
            {"Durchwahl", "201"},     {"TextField1", "00"},        {"AKZGehend2", "7"},
            {"PasswordConfig", ""},   {"PasswordWiederholen", ""}, {"EigeneLine", "908912345"},
        };
        // The two configuration password fields open empty although the file was read.
        for (const auto& f : fields)
            QVERIFY2(control<QLineEdit>(&dialog, f.field)->text() == QString::fromUtf8(f.text),
                     f.field);
        // The routing table is shown with line feeds between its entries, while the file and the
        // record hold carriage returns.
        QCOMPARE(control<QPlainTextEdit>(&dialog, "LCRTabelle")->toPlainText(),
                 QStringLiteral("0049=0\n00=0101300"));
        QVERIFY(!control<QCheckBox>(&dialog, "OSXuser")->isChecked());
        QVERIFY(!control<QCheckBox>(&dialog, "OhneAnmeldung")->isChecked());
        QVERIFY(control<QCheckBox>(&dialog, "CheckMinimiert")->isChecked());
        QVERIFY(!control<QCheckBox>(&dialog, "L1")->isChecked());
        QVERIFY(control<QCheckBox>(&dialog, "L2")->isChecked());
        QVERIFY(!control<QCheckBox>(&dialog, "L5")->isChecked());
        QCOMPARE(control<QComboBox>(&dialog, "WahlTaste")->currentText(), QStringLiteral("Q"));
        QCOMPARE(control<QComboBox>(&dialog, "AbhebenTaste")->currentText(), QStringLiteral("b"));
        QCOMPARE(control<QComboBox>(&dialog, "TrennenTaste")->currentText(), QStringLiteral("AB"));
        // An empty clipboard key is shown empty rather than replaced by its default.
        QCOMPARE(control<QComboBox>(&dialog, "ZwischenablageTaste")->currentText(), QString());
        QVERIFY(!control<QCheckBox>(&dialog, "WahlCMD")->isChecked());
        QVERIFY(control<QCheckBox>(&dialog, "WahlCtrl")->isChecked());
        QVERIFY(control<QCheckBox>(&dialog, "AbhebenCMD")->isChecked());
        QVERIFY(!control<QCheckBox>(&dialog, "AbhebenCtrl")->isChecked());
    }

    void anonymousLoginAndShortPasswordsAreShownEmpty()
    {
        Settings s = storedSettings();
        // "JA" in capitals still ticks the anonymous box; the one-character passwords "x" and "y"
        // are stored to test the empty display.
        s.pub_AnonymLogin = "JA";
        s.pub_OSXuser = "Ja";
        s.pub_password = "x";
        s.pub_passwordConfig = "y";
        store(s, m_dir.path());
        Config dialog(m_settings, env());

        QVERIFY(control<QCheckBox>(&dialog, "OhneAnmeldung")->isChecked());
        // Both may be ticked in a file; the fields follow "Ohne Anmeldung" alone.
        QVERIFY(control<QCheckBox>(&dialog, "OSXuser")->isChecked());
        auto* user = control<QLineEdit>(&dialog, "User");
        auto* password = control<QLineEdit>(&dialog, "Password");
        // Under anonymous login the user and the one-character password are shown empty and both
        // fields disabled, and the line label gains a * to mark it mandatory.
        QCOMPARE(user->text(), QString());
        QVERIFY(!user->isEnabled());
        QCOMPARE(password->text(), QString());
        QVERIFY(!password->isEnabled());
        QCOMPARE(control<QLabel>(&dialog, "PAssword1")->text(), QStringLiteral("Orbel Line*"));
        // The one-character configuration password "y" is shown empty as well.
        QCOMPARE(control<QLineEdit>(&dialog, "PasswordConfig")->text(), QString());
    }

    void aOneCharacterLoginPasswordIsDroppedBySave()
    {
        Settings s = storedSettings();
        s.pub_password = "x";
        store(s, m_dir.path());
        MessageRecorder messages;
        Config dialog(m_settings, env());
        dialog.show();
        QCOMPARE(control<QLineEdit>(&dialog, "Password")->text(), QString());
        // The field is empty but the record still holds "x" until Save.
        QCOMPARE(m_settings.pub_password, QStringLiteral("x"));
        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);
        QCOMPARE(messages.messages.size(), 1);
        // After Save the record's login password is empty and so is the second stored value; the
        // first is the user.
        QCOMPARE(m_settings.pub_password, QString());
        const QList<QByteArray> lines = fileBytes(configPath()).split('\r');
        // More than two pieces make sure both indexes read below exist.
        QVERIFY(lines.size() > 2);
        QCOMPARE(lines.at(0), QByteArray("benutzer1"));
        QCOMPARE(lines.at(1), QByteArray());
    }

    void captionsFollowTheLanguage_data()
    {
        // Only English in any letter case, with no extra blanks, switches to English captions; any
        // other value, "English " with its trailing blank included, gives German.
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("english");
        QTest::newRow("English") << "English" << true;
        QTest::newRow("english in small letters") << "english" << true;
        QTest::newRow("Deutsch") << "Deutsch" << false;
        QTest::newRow("another language gives German") << "Francais" << false;
        QTest::newRow("English with a blank gives German") << "English " << false;
    }
    void captionsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(bool, english);
        Settings s = storedSettings();
        s.pub_Sprache = language;
        store(s, m_dir.path());
        Config dialog(m_settings, env());

        // The combo box shows the stored text as it is, "Francais" included.
        QCOMPARE(control<QComboBox>(&dialog, "Sprache")->currentText(), language);
        const struct
        {
            const char* name;
            const char* german;
            const char* english;
        } captions[] = {
            {"OhneAnmeldung", "Ohne Anmeldung", "Login anonymous"},
            {"OSXuser", "Anmeldung mit macOS User", "Login OS X User"},
            {"CheckMinimiert", "Beim Start minimiert", "Start minimized"},
            {"LabelSprache", "Sprache", "Language"},
            {"Label12", "* - Pflichteingabe", "* - Mandatory item"},
            {"LabelAKZ", "Amtskennziffer", "Ext. line code"},
            {"LabelOrtsvorwahl", "Ortsvorwahl", "Area Code"},
            {"LabelAnlagenNr", "Anlagen-Nr.", "PBX-no."},
            {"LabelDurchwahl", "Durchwahl", "Extension"},
            {"LabelMain", "Zusätzlich zur Orbel AKZ-Regel kann diese Regel angewendet werden:",
             "Additional rules to Orbel rules"},
            {"LabelGehend1", "AKZ gehend anwenden, wenn zu wählende Nummer beginnt mit:",
             "Use outgoing external line code if dialing no. starts with:"},
            {"LabelGehend2",
             "...oder mehr als Ziffern hat:", "...or has more then count to digits:"},
            {"LabelPasswordConfig", "Konfig-Password", "Config. password"},
            {"LabelWiederholen", "Password\nwiederholen", "Retype password"},
            {"LabelWahl", "Wählen", "Dial"},
            {"LabelZwischenablage", "Wahl aus Zwischenablage", "Dial from clipboard"},
            {"LabelAbheben", "Abheben", "Answer"},
            {"LabelTrennen", "Trennen", "Disconnect"},
            {"WahlTasteLabel", "Taste", "Button"},
            {"ZwischenablageTasteLabel", "Taste", "Button"},
            {"AbhebenTasteLabel", "Taste", "Button"},
            {"TrennenTasteLabel", "Taste", "Button"},
            {"btnAbbrechen", "Abbrechen", "Cancel"},
            {"btnSpeichern", "Speichern", "Save"},
            // The same in both languages.
            {"btnUebernehmen", "Übernehmen", "Übernehmen"},
            {"LabelOrbel1", "Orbel 1*", "Orbel 1*"},
            {"LabelOrbel2", "Orbel 2", "Orbel 2"},
            {"LabelPort", "Port*", "Port*"},
            {"LabelUser", "User", "User"},
            {"LabelPassword", "Password", "Password"},
            {"PAssword1", "Orbel Line", "Orbel Line"},
            {"WahlCMD", "CMD", "CMD"},
            {"TrennenCtrl", "CTRL", "CTRL"},
            {"L9", "9", "9"},
        };
        // Captions are read from labels or buttons; a widget of any other kind leaves text empty
        // and fails the comparison.
        for (const auto& c : captions) {
            QWidget* w = control<QWidget>(&dialog, c.name);
            QString text;
            if (auto* label = qobject_cast<QLabel*>(w))
                text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                text = button->text();
            const QString expected = QString::fromUtf8(english ? c.english : c.german);
            QVERIFY2(
                text == expected,
                qPrintable(QStringLiteral("%1: '%2', expected '%3'").arg(c.name, text, expected)));
        }
        // The LCR and Hotkey tabs read the same in both languages.
        auto* tabs = control<QTabWidget>(&dialog, "TabPanel1");
        QCOMPARE(tabCaption(tabs, 0),
                 english ? QStringLiteral("Login") : QStringLiteral("Anmeldung"));
        QCOMPARE(tabCaption(tabs, 1), english ? QStringLiteral("Settings")
                                              : QStringLiteral("Einstellungen & Kopfnummer"));
        QCOMPARE(tabCaption(tabs, 2), QStringLiteral("LCR"));
        QCOMPARE(tabCaption(tabs, 3), QStringLiteral("Hotkey"));
        QCOMPARE(tabCaption(tabs, 4),
                 english ? QStringLiteral("Directory") : QStringLiteral("Verzeichnis"));
        QCOMPARE(dialog.windowTitle(), english ? QStringLiteral("Zelpho Configuration")
                                               : QStringLiteral("Zelpho Konfiguration"));
    }

    void enteringAFieldEmptiesASingleCharacter()
    {
        Config dialog(m_settings, env());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* tabs = control<QTabWidget>(&dialog, "TabPanel1");
        auto* parking = control<QLineEdit>(&dialog, "Orbel2");

        // page is the tab holding the field; rule says whether entering it empties one character,
        // and TextField1 is the only field without that rule.
        const struct
        {
            const char* field;
            int page;
            bool rule;
        } fields[] = {
            {"Orbel1", 0, true},      {"Port", 0, true},           {"User", 0, true},
            {"Password", 0, true},    {"OrbelLine", 0, true},      {"WertAKZ", 1, true},
            {"Ortsvorwahl", 1, true}, {"AnlagenNr", 1, true},      {"Durchwahl", 1, true},
            {"AKZGehend2", 1, true},  {"PasswordConfig", 1, true}, {"PasswordWiederholen", 1, true},
            {"EigeneLine", 2, true},  {"TextField1", 1, false},    {"Orbel2", 0, true},
        };
        for (const auto& f : fields) {
            auto* field = control<QLineEdit>(&dialog, f.field);
            for (const QString& text : {QStringLiteral("7"), QStringLiteral("201")}) {
                // Step onto another field first, so that entering is a real change of focus.
                tabs->setCurrentIndex(0);
                // parking is Orbel2 holding a long text, so its own focus rule leaves it as it is.
                parking->setText(QStringLiteral("parking"));
                // When the field under test is Orbel2 itself, the focus is parked on Orbel1
                // instead; its "xx" has two characters, so entering Orbel1 does not empty it.
                if (field != parking) {
                    parking->setFocus();
                    QTRY_VERIFY(parking->hasFocus());
                } else {
                    control<QLineEdit>(&dialog, "Orbel1")->setText("xx");
                    control<QLineEdit>(&dialog, "Orbel1")->setFocus();
                    QTRY_VERIFY(!parking->hasFocus());
                }
                // Switching pages may hand the focus to the field by itself,
                // so the text goes in first.
                field->setText(text);
                // The page must be shown before the field can take the focus.
                tabs->setCurrentIndex(f.page);
                field->setFocus();
                // QTRY waits because focus changes arrive through the event loop.
                QTRY_VERIFY2(field->hasFocus(), f.field);
                // Worked: "7" has one character, so a field with the rule reads empty once
                // entered; "201" stays, and TextField1 keeps both.
                const QString expected = (f.rule && text.size() < 2) ? QString() : text;
                QVERIFY2(field->text() == expected,
                         qPrintable(QStringLiteral("%1 holding '%2' reads '%3'")
                                        .arg(f.field, text, field->text())));
            }
        }
        // The routing table has no such rule.
        auto* table = control<QPlainTextEdit>(&dialog, "LCRTabelle");
        // One character in the routing table survives the table getting the focus.
        tabs->setCurrentIndex(2);
        table->setPlainText("7");
        table->setFocus();
        QTRY_VERIFY(table->hasFocus());
        QCOMPARE(table->toPlainText(), QStringLiteral("7"));
    }

    void leavingTheLineTurnsALeadingTradeMarkIntoTM_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // tm holds the trade mark sign alone.
        const QString tm(QChar(0x2122));
        QTest::newRow("trade mark, blank, 201") << tm + " 201"
                                                << "TM 201";
        // The sign and the one character after it become "TM ": "™ 201" loses its blank and reads
        // "TM 201", while "™201" loses the 2 and reads "TM 01".
        QTest::newRow("the character after the sign goes too") << tm + "201"
                                                               << "TM 01";
        QTest::newRow("the sign alone") << tm << "TM ";
        QTest::newRow("no sign") << "TM 201"
                                 << "TM 201";
        // Only a sign at the very start is replaced.
        QTest::newRow("sign not first") << "x" + tm + " 201"
                                        << "x" + tm + " 201";
        // 1500 digits show that no length limit cuts the text.
        const QString tail = QString(1500, QLatin1Char('7'));
        QTest::newRow("a long tail is kept whole") << tm + " " + tail << "TM " + tail;
    }
    void leavingTheLineTurnsALeadingTradeMarkIntoTM()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        Config dialog(m_settings, env());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* line = control<QLineEdit>(&dialog, "OrbelLine");
        auto* other = control<QLineEdit>(&dialog, "Port");
        // The focus comes before the text so that the rule emptying a single character on entering
        // never sees it; the sign alone would otherwise vanish.
        line->setFocus();
        QTRY_VERIFY(line->hasFocus());
        line->setText(typed);
        QCOMPARE(line->text(), typed); // nothing happens while the field has the focus
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QCOMPARE(line->text(), expected);
    }

    void pointerLeavingTheLoginBoxesSetsTheLoginFields()
    {
        Config dialog(m_settings, env());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* anonymous = control<QCheckBox>(&dialog, "OhneAnmeldung");
        auto* osUser = control<QCheckBox>(&dialog, "OSXuser");
        auto* user = control<QLineEdit>(&dialog, "User");
        auto* password = control<QLineEdit>(&dialog, "Password");
        auto* lineLabel = control<QLabel>(&dialog, "PAssword1");
        auto* elsewhere = control<QLabel>(&dialog, "Label12");
        user->setText("benutzer1");
        password->setText("geheim");

        // A tick alone changes nothing until the pointer leaves the box.
        anonymous->setChecked(true);
        QVERIFY(user->isEnabled());
        // OSXuser opens ticked, as with any dialog opened without a file.
        QVERIFY(osUser->isChecked());
        pointerCrosses(anonymous, elsewhere);
        // Leaving the anonymous box unticks OSXuser, empties and disables both login fields and
        // marks the line mandatory.
        QVERIFY(!osUser->isChecked());
        QCOMPARE(user->text(), QString());
        QCOMPARE(password->text(), QString());
        QVERIFY(!user->isEnabled());
        QVERIFY(!password->isEnabled());
        QCOMPARE(lineLabel->text(), QStringLiteral("Orbel Line*"));

        // Unticking anonymous and leaving again enables both fields and drops the *.
        anonymous->setChecked(false);
        pointerCrosses(anonymous, elsewhere);
        QVERIFY(user->isEnabled());
        QVERIFY(password->isEnabled());
        QCOMPARE(lineLabel->text(), QStringLiteral("Orbel Line"));

        // The texts are set again because the previous step emptied them.
        user->setText("benutzer1");
        password->setText("geheim");
        anonymous->setChecked(true);
        osUser->setChecked(true);
        // Leaving the OSXuser box while both are ticked unticks anonymous; only the user field is
        // emptied and disabled, and the password stays as typed and editable, with the line no
        // longer mandatory.
        pointerCrosses(osUser, elsewhere);
        QVERIFY(!anonymous->isChecked());
        QCOMPARE(user->text(), QString());
        QVERIFY(!user->isEnabled());
        QVERIFY(password->isEnabled());
        QCOMPARE(password->text(), QStringLiteral("geheim"));
        QCOMPARE(lineLabel->text(), QStringLiteral("Orbel Line"));

        // Unticking OSXuser enables the user field again and leaves anonymous unticked.
        osUser->setChecked(false);
        pointerCrosses(osUser, elsewhere);
        QVERIFY(user->isEnabled());
        QVERIFY(!anonymous->isChecked());
        QCOMPARE(lineLabel->text(), QStringLiteral("Orbel Line"));
    }

    void keyboardLeavingTheLoginBoxesSetsTheLoginFields()
    {
        Config dialog(m_settings, env());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* anonymous = control<QCheckBox>(&dialog, "OhneAnmeldung");
        auto* osUser = control<QCheckBox>(&dialog, "OSXuser");
        auto* user = control<QLineEdit>(&dialog, "User");
        auto* lineLabel = control<QLabel>(&dialog, "PAssword1");
        user->setText("benutzer1");

        anonymous->setFocus();
        QTRY_VERIFY(anonymous->hasFocus());
        // Space ticks the box from the keyboard, and Tab moves the focus away, which is what
        // applies the change.
        QTest::keyClick(anonymous, Qt::Key_Space);
        QVERIFY(anonymous->isChecked());
        QVERIFY(user->isEnabled()); // not yet: the focus is still on the box
        QTest::keyClick(anonymous, Qt::Key_Tab);
        QTRY_VERIFY(!anonymous->hasFocus());
        QVERIFY(!osUser->isChecked());
        QCOMPARE(user->text(), QString());
        QVERIFY(!user->isEnabled());
        QCOMPARE(lineLabel->text(), QStringLiteral("Orbel Line*"));

        // Ticking OSXuser from the keyboard unticks anonymous once the focus leaves, and the label
        // loses its *.
        osUser->setFocus();
        QTRY_VERIFY(osUser->hasFocus());
        QTest::keyClick(osUser, Qt::Key_Space);
        QTest::keyClick(osUser, Qt::Key_Tab);
        QTRY_VERIFY(!osUser->hasFocus());
        QVERIFY(!anonymous->isChecked());
        QCOMPARE(lineLabel->text(), QStringLiteral("Orbel Line"));
    }

    void differingConfigurationPasswordsStoreNothing_data()
    {
        // Every row must be refused: a stored password with both fields empty, a repetition that
        // differs, and no repetition at all.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("repeated");
        QTest::newRow("stored password, Save at once") << "geheim" << QString() << QString();
        QTest::newRow("new password, other repetition") << ""
                                                        << "geheim"
                                                        << "geheim2";
        QTest::newRow("new password, no repetition") << ""
                                                     << "geheim"
                                                     << "";
    }
    void differingConfigurationPasswordsStoreNothing()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(QString, repeated);
        Settings s = storedSettings();
        s.pub_passwordConfig = stored;
        store(s, m_dir.path());
        const QByteArray before = fileBytes(configPath());
        MessageRecorder messages;
        Config dialog(m_settings, env());
        dialog.show();
        // A copy of the record as opened, to show the refused Save changes none of it.
        const Settings opened = m_settings;
        control<QLineEdit>(&dialog, "Orbel1")->setText("198.51.100.1");
        // An empty typed value leaves the field as opened, which for a stored configuration
        // password is empty.
        if (!typed.isEmpty())
            control<QLineEdit>(&dialog, "PasswordConfig")->setText(typed);
        control<QLineEdit>(&dialog, "PasswordWiederholen")->setText(repeated);

        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);

        QCOMPARE(messages.messages, QStringList{QStringLiteral("Passwörter nicht identisch:")});
        QVERIFY(dialog.isVisible());
        QCOMPARE(m_settings.pub_Orbel1, opened.pub_Orbel1);
        QCOMPARE(m_settings.pub_passwordConfig, stored);
        // The file stays as it was while the dialog keeps every entry, the new Orbel1 and the
        // repetition included.
        QCOMPARE(fileBytes(configPath()), before);
        QCOMPARE(control<QLineEdit>(&dialog, "Orbel1")->text(), QStringLiteral("198.51.100.1"));
        QCOMPARE(control<QLineEdit>(&dialog, "PasswordWiederholen")->text(), repeated);
    }

    void saveWritesTheFileAndTheRecord()
    {
        MessageRecorder messages;
        Config dialog(m_settings, env());
        dialog.show();
        auto set = [&](const char* name, const QString& text) {
            control<QLineEdit>(&dialog, name)->setText(text);
        };
        set("Orbel1", "192.0.2.10");
        set("Orbel2", "192.0.2.11");
        set("User", "benutzer1 "); // kept as typed, blank and all
        set("Password", "geheim1");
        set("OrbelLine", "TM 201");
        set("Ortsvorwahl", "089");
        set("AnlagenNr", "12345");
        set("Durchwahl", "201");
        set("AKZGehend2", "7");
        set("PasswordConfig", "Geheim ");
        set("PasswordWiederholen", " geheim"); // blanks and letter case aside, the same
        // With OSXuser cleared and anonymous left off, both login choices are stored as Nein.
        control<QCheckBox>(&dialog, "OSXuser")->setChecked(false);
        control<QCheckBox>(&dialog, "CheckMinimiert")->setChecked(true);
        control<QCheckBox>(&dialog, "L3")->setChecked(false);
        control<QPlainTextEdit>(&dialog, "LCRTabelle")->setPlainText("0049=0\n00=0101300");
        // Save leaves the shortcut page alone: only the apply button stores it.
        control<QComboBox>(&dialog, "WahlTaste")->setCurrentText("Q");
        control<QCheckBox>(&dialog, "AbhebenCtrl")->setChecked(false);

        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);

        QCOMPARE(messages.messages,
                 QStringList{QStringLiteral("Einstellungen gespeichert, bitte neu starten")});
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        // The 40 stored values in order: user, login password (not as typed), port 5104 by
        // default, both Orbel addresses, line, the two login choices, WertAKZ, area code,
        // switchboard number, extension, TextField1, AKZGehend2, the position -12, 345 from env(),
        // minimized, L1 to L9 with L3 Nein, language, configuration password, eight CMD and CTRL
        // values, then the keys for dial, answer, hang up and clipboard.
        const QStringList lines = {
            "benutzer1 ", "Z2VoZWltMQ==",
            "5104",       "192.0.2.10",
            "192.0.2.11", "TM 201",
            "Nein",       "Nein",
            "0",          "089",
            "12345",      "201",
            "0",          "7",
            "-12",        "345",
            "Ja",         "Ja",
            "Ja",         "Nein",
            "Ja",         "Ja",
            "Ja",         "Ja",
            "Ja",         "Ja", // L1..L9
            "Deutsch",    "R2VoZWltIA==",
            "Ja",         "Ja",
            "Ja",         "Ja",
            "Ja",         "Ja",
            "Ja",         "Ja", // CMD, CTRL
            "W",          "A",
            "T",          "Z",
        };
        QCOMPARE(lines.size(), kStoredLines);
        // The routing table follows the values, its line feeds turned into carriage returns, with
        // none after the last entry.
        QCOMPARE(fileBytes(configPath()), encodeLines(lines) + "0049=0\r00=0101300");

        QCOMPARE(m_settings.pub_User, QStringLiteral("benutzer1 "));
        QCOMPARE(m_settings.pub_password, QStringLiteral("geheim1"));
        // The configuration password is stored as typed in the first field; the repetition only
        // had to match.
        QCOMPARE(m_settings.pub_passwordConfig, QStringLiteral("Geheim "));
        QCOMPARE(m_settings.pub_AnonymLogin, QStringLiteral("Nein"));
        QCOMPARE(m_settings.pub_OSXuser, QStringLiteral("Nein"));
        QCOMPARE(m_settings.pub_MinimiertStarten, QStringLiteral("Ja"));
        QVERIFY(!m_settings.pub_L3);
        QVERIFY(m_settings.pub_L4);
        QCOMPARE(m_settings.pub_WahlTaste, QStringLiteral("W"));
        QVERIFY(m_settings.pub_AbhebenCTRL);

        // What was saved is what the next opening shows.
        Settings reread;
        // Reading the file back gives both passwords as typed and the table with a carriage return
        // after each entry.
        readConfigFile(reread, m_dir.path());
        QCOMPARE(reread.pub_password, QStringLiteral("geheim1"));
        QCOMPARE(reread.pub_passwordConfig, QStringLiteral("Geheim "));
        QCOMPARE(reread.pub_LCRtabelle, QStringLiteral("0049=0\r00=0101300\r"));
    }

    // A value that would shift the fields of the command lines, or that carries
    // a control character, is not saved: the message names the field, the
    // dialog stays open with its entries, the record and the file stay.
    void saveRefusesValuesThatWouldShiftTheCommandLine_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message"); // empty: saved
        // The length 3 keeps the NUL inside the string instead of ending the text there.
        const QString nul = QString::fromUtf8("a\0b", 3);
        QTest::newRow("## in the user")
            << "User"
            << "be##n"
            << "Deutsch"
            << "\"User\" darf weder \"##\" noch ein Steuerzeichen enthalten.";
        QTest::newRow("## in the password, English")
            << "Password"
            << "p##w"
            << "English"
            << "\"Password\" must not contain \"##\" or a control character.";
        QTest::newRow("ESC in the line")
            << "OrbelLine"
            << "2\x1b[01"
            << "Deutsch"
            << "\"Orbel Line\" darf weder \"##\" noch ein Steuerzeichen enthalten.";
        QTest::newRow("NUL in the configuration password")
            << "PasswordConfig" << nul << "Deutsch"
            << "\"Konfig-Password\" darf weder \"##\" noch ein Steuerzeichen enthalten.";
        // Control characters here are not only ASCII ones: the line separator U+2028 and, further
        // down, a C1 control are refused as well.
        QTest::newRow("U+2028 in the area code, English")
            << "Ortsvorwahl"
            << QString::fromUtf8("08\xe2\x80\xa8"
                                 "9")
            << "English"
            << "\"Area Code\" must not contain \"##\" or a control character.";
        QTest::newRow("## in the switchboard number")
            << "AnlagenNr"
            << "12##345"
            << "Deutsch"
            << "\"Anlagen-Nr.\" darf weder \"##\" noch ein Steuerzeichen enthalten.";
        QTest::newRow("C1 in the extension, English")
            << "Durchwahl"
            << QString::fromUtf8("20\xc2\x85"
                                 "1")
            << "English"
            << "\"Extension\" must not contain \"##\" or a control character.";
        // "#" is refused at the start or end of the login password and the line, yet accepted
        // inside the password and at the end of the extension.
        QTest::newRow("# ending the password")
            << "Password"
            << "geheim#"
            << "Deutsch"
            << "\"Password\" darf nicht mit \"#\" beginnen oder enden.";
        QTest::newRow("# starting the line, English")
            << "OrbelLine"
            << "#201"
            << "English"
            << "\"Orbel Line\" must not begin or end with \"#\".";
        QTest::newRow("# inside the password is fine") << "Password"
                                                       << "ge#heim*"
                                                       << "Deutsch"
                                                       << "";
        QTest::newRow("# ending the extension is fine") << "Durchwahl"
                                                        << "201#"
                                                        << "Deutsch"
                                                        << "";
    }
    void saveRefusesValuesThatWouldShiftTheCommandLine()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, language);
        QFETCH(QString, message);
        store(storedSettings(), m_dir.path());
        const QByteArray before = fileBytes(configPath());
        MessageRecorder messages;
        Config dialog(m_settings, env());
        dialog.show();
        const Settings opened = m_settings;
        // The language chosen in the dialog, not the stored one, decides the language of the
        // message and of the field caption it names.
        control<QComboBox>(&dialog, "Sprache")->setCurrentText(language);
        control<QLineEdit>(&dialog, field.toLatin1().constData())->setText(value);
        // The repetition gets the same value, so a password mismatch cannot hide the check under
        // test.
        if (field == "PasswordConfig")
            control<QLineEdit>(&dialog, "PasswordWiederholen")->setText(value);

        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);

        // An empty message means the save must go through, close the dialog and change the file.
        if (message.isEmpty()) {
            QCOMPARE(messages.messages.size(), 1);
            QVERIFY(!dialog.isVisible());
            QVERIFY(fileBytes(configPath()) != before);
            return;
        }
        QCOMPARE(messages.messages, QStringList{message});
        QVERIFY(dialog.isVisible());
        QCOMPARE(fileBytes(configPath()), before);
        QCOMPARE(m_settings.pub_User, opened.pub_User);
        QCOMPARE(m_settings.pub_password, opened.pub_password);
        // Not even the language change reaches the record.
        QCOMPARE(m_settings.pub_Sprache, opened.pub_Sprache);
        QCOMPARE(control<QLineEdit>(&dialog, field.toLatin1().constData())->text(), value);
    }

    void saveMessageFollowsTheNewLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        // Only English in any letter case gives the English message; a typed language is saved as
        // typed and gets German.
        QTest::newRow("English") << "English"
                                 << "Configuration saved";
        QTest::newRow("english") << "english"
                                 << "Configuration saved";
        QTest::newRow("Deutsch") << "Deutsch"
                                 << "Einstellungen gespeichert, bitte neu starten";
        QTest::newRow("typed language") << "Klingon"
                                        << "Einstellungen gespeichert, bitte neu starten";
    }
    void saveMessageFollowsTheNewLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, message);
        MessageRecorder messages;
        Config dialog(m_settings, env());
        dialog.show();
        control<QComboBox>(&dialog, "Sprache")->setCurrentText(language);
        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);
        // The message already follows the newly chosen language.
        QCOMPARE(messages.messages, QStringList{message});
        QVERIFY(!dialog.isVisible());
        QCOMPARE(m_settings.pub_Sprache, language);
        Settings reread;
        readConfigFile(reread, m_dir.path());
        QCOMPARE(reread.pub_Sprache, language);
    }

    void aFailedSaveSaysWhichFileAndKeepsEverything_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder missing") << "missing";
        QTest::newRow("folder is a file") << "file";
    }
    void aFailedSaveSaysWhichFileAndKeepsEverything()
    {
        QFETCH(QString, obstacle);
        // The settings were opened from a good folder, which then went away
        // or was replaced by a file before Save was pressed.
        store(storedSettings(), m_dir.path());
        const QByteArray before = fileBytes(configPath());
        MessageRecorder messages;
        Config dialog(m_settings, env());
        dialog.show();
        const Settings opened = m_settings;
        // The folder is moved aside so the dialog's settings path no longer leads to a folder;
        // moved is cleared first in case an earlier row left it behind.
        const QString moved = m_dir.path() + "-moved";
        QDir(moved).removeRecursively();
        QVERIFY(QDir().rename(m_dir.path(), moved));
        if (obstacle == "file") {
            // Opening the QFile for writing creates an empty file at the folder's path; it is
            // closed when blocker leaves its scope.
            QFile blocker(m_dir.path());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        control<QLineEdit>(&dialog, "Orbel1")->setText("198.51.100.1");
        control<QLineEdit>(&dialog, "Password")->setText("secret-login");
        control<QLineEdit>(&dialog, "PasswordConfig")->setText("secret-config");
        control<QLineEdit>(&dialog, "PasswordWiederholen")->setText("secret-config");

        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);

        QCOMPARE(messages.messages.size(), 1);
        const QString message = messages.messages.first();
        // The message names the full path of the settings file and carries neither typed password.
        QVERIFY2(message.contains(QDir(m_dir.path()).filePath(kConfigFileName)),
                 qPrintable(message));
        QVERIFY2(message.startsWith("Die Einstellungen konnten nicht gespeichert werden."),
                 qPrintable(message));
        QVERIFY2(!message.contains("secret"), "no password in a message");
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(control<QLineEdit>(&dialog, "Orbel1")->text(), QStringLiteral("198.51.100.1"));
        QCOMPARE(control<QLineEdit>(&dialog, "Password")->text(), QStringLiteral("secret-login"));
        QCOMPARE(control<QLineEdit>(&dialog, "PasswordWiederholen")->text(),
                 QStringLiteral("secret-config"));
        // The record keeps the values the dialog opened with, and the moved file is untouched.
        QCOMPARE(m_settings.pub_Orbel1, opened.pub_Orbel1);
        QCOMPARE(m_settings.pub_password, opened.pub_password);
        QCOMPARE(m_settings.pub_passwordConfig, opened.pub_passwordConfig);
        QCOMPARE(fileBytes(QDir(moved).filePath(kConfigFileName)), before);

        // Once the folder is back, the same entries save.
        QFile::remove(m_dir.path());
        QVERIFY(QDir().rename(moved, m_dir.path()));
        messages.messages.clear();
        // The same dialog, still open with its entries, now saves and takes them into the record.
        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);
        QCOMPARE(messages.messages,
                 QStringList{QStringLiteral("Einstellungen gespeichert, bitte neu starten")});
        QCOMPARE(m_settings.pub_Orbel1, QStringLiteral("198.51.100.1"));
        QCOMPARE(m_settings.pub_passwordConfig, QStringLiteral("secret-config"));
    }

    void cancelAndTheCloseBoxKeepWhatTheFileSays_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("close box") << "close";
    }
    void cancelAndTheCloseBoxKeepWhatTheFileSays()
    {
        QFETCH(QString, how);
        store(storedSettings(), m_dir.path());
        const QByteArray before = fileBytes(configPath());
        MessageRecorder messages;
        Config dialog(m_settings, env());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        control<QLineEdit>(&dialog, "Orbel1")->setText("198.51.100.1");
        control<QComboBox>(&dialog, "Sprache")->setCurrentText("English");

        // Escape is not a way out: the window has no cancel button.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());

        if (how == "cancel")
            QTest::mouseClick(control<QPushButton>(&dialog, "btnAbbrechen"), Qt::LeftButton);
        else
            QVERIFY(dialog.close());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(messages.messages.isEmpty());
        QCOMPARE(m_settings.pub_Orbel1, QStringLiteral("192.0.2.10"));
        QCOMPARE(m_settings.pub_Sprache, QStringLiteral("Deutsch"));
        QCOMPARE(fileBytes(configPath()), before);

        // The next opening shows the file again, not the abandoned edits.
        Config again(m_settings, env());
        QCOMPARE(control<QLineEdit>(&again, "Orbel1")->text(), QStringLiteral("192.0.2.10"));
    }

    // The administrator's directory file is where a user starts; the user's
    // save makes a file of their own, private, and leaves the other alone.
    void directoryPageSavesTheUsersOwnFile()
    {
        // program holds the administrator's files and own the user's.
        const QString program = QDir(m_dir.path()).filePath("program");
        const QString own = QDir(m_dir.path()).filePath("own");
        QDir().mkpath(program);
        store(storedSettings(), program);
        // The administrator's file quotes a password holding a semicolon and a trailing blank.
        const QByteArray admin = "[LDAP]\nURI=ldap://127.0.0.1:389\nBase=dc=example,dc=org\n"
                                 "Password=\"se;cret \"\n[vCard]\nFiles=/srv/team\n";
        QVERIFY(writeFile(QDir(program).filePath(directory::kDirectoryFileName), admin));
        // A list of recent calls exists in the user's folder, to be removed once keeping is
        // switched off.
        QVERIFY(writeFile(QDir(own).filePath(directory::kRecentFileName),
                          "2026-01-01T00:00:00Z\tother\t0301234\t\n"));
        MessageRecorder messages;
        // The fourth element names the program folder, where the dialog finds the administrator's
        // directory file; own is the user's settings folder.
        Config dialog(m_settings, ConfigEnvironment{own, {}, {}, program});
        dialog.show();
        QCOMPARE(control<QLineEdit>(&dialog, "LdapURI")->text(),
                 QStringLiteral("ldap://127.0.0.1:389"));
        QCOMPARE(control<QLineEdit>(&dialog, "LdapPassword")->text(), QStringLiteral("se;cret "));
        QCOMPARE(control<QLineEdit>(&dialog, "LdapPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(control<QLineEdit>(&dialog, "VCardFiles")->text(), QStringLiteral("/srv/team"));
        QVERIFY(control<QCheckBox>(&dialog, "KeepRecent")->isChecked());

        // Paths separated by "; " are saved as two entries.
        control<QLineEdit>(&dialog, "VCardFiles")->setText("/srv/team; ~/mine.vcf");
        control<QCheckBox>(&dialog, "KeepRecent")->setChecked(false);
        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);

        // The administrator's file stays byte for byte; the user's file carries the LDAP base and
        // password over from it along with the edits.
        QCOMPARE(fileBytes(QDir(program).filePath(directory::kDirectoryFileName)), admin);
        const QString mine = QDir(own).filePath(directory::kDirectoryFileName);
        const directory::DirectoryConfig saved = directory::parseDirectoryConfig(fileBytes(mine));
        QCOMPARE(saved.vcardPaths, QStringList({"/srv/team", "~/mine.vcf"}));
        QCOMPARE(saved.ldap.password, QStringLiteral("se;cret "));
        QCOMPARE(saved.ldap.base, QStringLiteral("dc=example,dc=org"));
        QVERIFY(!saved.keepRecent);
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(mine).constData(), &st), 0);
        // Owner read and write only.
        QCOMPARE(st.st_mode & 0777, 0600u);
        // Keeping none: the list kept so far is gone.
        QVERIFY(!QFile::exists(QDir(own).filePath(directory::kRecentFileName)));

        // Nothing entered and no file before: none is made.
        Config again(m_settings, env());
        // The settings file is written after this dialog opened without one; after Save the
        // settings file exists but no directory file was made, as the directory fields are empty
        // and none existed.
        store(storedSettings(), m_dir.path());
        QTest::mouseClick(control<QPushButton>(&again, "btnSpeichern"), Qt::LeftButton);
        QVERIFY(QFile::exists(configPath()));
        QVERIFY(!QFile::exists(QDir(m_dir.path()).filePath(directory::kDirectoryFileName)));
    }

    // The password field holds what the user entered, byte for byte: a tab,
    // other control characters, backslashes and quotes go into the file
    // quoted and read back the same, in the file's reader and in the dialog
    // opened again. The file is the user's alone.
    void directoryPageKeepsWhatWasEntered_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // Each row puts characters that need quoting or escaping into one field.
        QTest::newRow("tab in the password") << "LdapPassword" << QStringLiteral("pa\tss");
        QTest::newRow("escape and delete in the password")
            << "LdapPassword" << QStringLiteral("a") + QChar(0x1b) + u'b' + QChar(0x7f) + u'c';
        QTest::newRow("backslashes, quoted for the blank at the end")
            << "LdapPassword" << QStringLiteral("\\a\\\\b\\\" ");
        QTest::newRow("backslash and a quote first")
            << "LdapPassword" << QStringLiteral("\"C:\\dir\\\" x");
        QTest::newRow("backslash ending a quoted password")
            << "LdapPassword" << QStringLiteral(" se;cret\\");
        QTest::newRow("backslash in a folder that starts with a quote")
            << "VCardFiles" << QStringLiteral("\"Kontakte\\team");
    }
    void directoryPageKeepsWhatWasEntered()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QTemporaryDir dir;
        store(storedSettings(), dir.path());
        MessageRecorder messages;
        // No position callback and no program folder: the user's directory file goes into dir
        // itself.
        const ConfigEnvironment here{dir.path(), {}, {}};
        {
            Config dialog(m_settings, here);
            dialog.show();
            control<QLineEdit>(&dialog, "LdapURI")->setText("ldap://127.0.0.1:389");
            control<QLineEdit>(&dialog, field.toLatin1().constData())->setText(value);
            QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        const QString file = QDir(dir.path()).filePath(directory::kDirectoryFileName);
        const QByteArray bytes = fileBytes(file);
        // One line per key ([LDAP] and six, [vCard] and one, [Recent] and
        // one): nothing in a value broke a line.
        QVERIFY2(bytes.count('\n') == (field == u"VCardFiles" ? 11 : 9), bytes.constData());
        // Read back by the file's reader, the value is the same byte for byte; the folder paths
        // are compared joined by a semicolon.
        const directory::DirectoryConfig read =
            directory::readDirectoryConfig(SettingsFolders::inProgramFolder(dir.path()));
        if (field == u"LdapPassword")
            QCOMPARE(read.ldap.password, value);
        else
            QCOMPARE(read.vcardPaths.join(u';'), value);
        QVERIFY(!read.passwordReadableByOthers);
        Config again(m_settings, here);
        QCOMPARE(control<QLineEdit>(&again, field.toLatin1().constData())->text(), value);
        // Neither group nor others may read the file.
        QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QCOMPARE(messages.messages, QStringList({"Einstellungen gespeichert, bitte neu starten"}));
    }

    // A line break cannot be held by the file: the dialog says so and keeps
    // the file as it was, rather than save another password.
    void directoryPasswordWithALineBreakIsRefused()
    {
        QTemporaryDir dir;
        store(storedSettings(), dir.path());
        const QString file = QDir(dir.path()).filePath(directory::kDirectoryFileName);
        const QByteArray before = "[LDAP]\nURI=ldap://127.0.0.1:389\nPassword=old\n";
        QVERIFY(writeFile(file, before));
        MessageRecorder messages;
        Config dialog(m_settings, ConfigEnvironment{dir.path(), {}, {}});
        dialog.show();
        control<QLineEdit>(&dialog, "LdapPassword")->setText("new\nline");
        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);
        QCOMPARE(messages.messages,
                 QStringList({QString::fromUtf8("Das Verzeichnis-Passwort enthält einen "
                                                "Zeilenumbruch, der nicht gespeichert werden "
                                                "kann. Bitte geben Sie es ohne ein.")}));
        // The refusal leaves the dialog open and the old password in the file.
        QVERIFY(dialog.isVisible());
        QCOMPARE(fileBytes(file), before);
    }

    // A file made by hand for others to read: saved from the dialog with its
    // password, it becomes the user's alone (the window's warning says so).
    void directoryPageMakesAReadablePasswordFilePrivate()
    {
        QTemporaryDir dir;
        store(storedSettings(), dir.path());
        const QString file = QDir(dir.path()).filePath(directory::kDirectoryFileName);
        QVERIFY(writeFile(file, "[LDAP]\nURI=ldap://127.0.0.1:389\nPassword=secret\n"));
        // Readable by group and others, which the reader reports.
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const SettingsFolders folders = SettingsFolders::inProgramFolder(dir.path());
        QVERIFY(directory::readDirectoryConfig(folders).passwordReadableByOthers);
        MessageRecorder messages;
        Config dialog(m_settings, ConfigEnvironment{dir.path(), {}, {}});
        dialog.show();
        // A Save with nothing changed rewrites the file as 0600 and keeps its password.
        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(directory::readDirectoryConfig(folders).ldap.password, QStringLiteral("secret"));
        QVERIFY(!directory::readDirectoryConfig(folders).passwordReadableByOthers);
    }

    // Notifications are on unless the box is cleared; the choice goes into
    // ZelphoDesktop.conf, and the settings file keeps its lines.
    void notificationsAreKeptBesideTheSettingsFile()
    {
        store(storedSettings(), m_dir.path());
        const qsizetype lines = fileBytes(configPath()).count('\n');
        const QString desktopFile = QDir(m_dir.path()).filePath(kDesktopFileName);
        MessageRecorder messages;
        // Each call opens a new dialog, sets the box only when a value is given, saves, and
        // returns whether the box was ticked on opening together with its caption.
        auto saveWith = [&](std::optional<bool> checked) {
            Config dialog(m_settings, env());
            auto* box = control<QCheckBox>(&dialog, "CheckNotifications");
            const bool shown = box->isChecked();
            if (checked)
                box->setChecked(*checked);
            dialog.show();
            QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);
            return std::pair{shown, box->text()};
        };
        // With nothing changed the box opens ticked and no desktop file is written.
        QCOMPARE(saveWith({}), std::pair(true, QStringLiteral("Benachrichtigungen zeigen")));
        QVERIFY2(!QFile::exists(desktopFile), "no file for the default");
        // Clearing the box writes Enabled=false, and the settings file keeps its number of lines.
        QCOMPARE(saveWith(false).first, true);
        QCOMPARE(fileBytes(desktopFile), QByteArray("[Notifications]\nEnabled=false\n"));
        QCOMPARE(fileBytes(configPath()).count('\n'), lines);
        // The next opening shows the stored false, and ticking the box writes Enabled=true.
        QCOMPARE(saveWith(true).first, false);
        QCOMPARE(fileBytes(desktopFile), QByteArray("[Notifications]\nEnabled=true\n"));
        QCOMPARE(fileBytes(configPath()).count('\n'), lines);

        // With English stored, the box gets its English caption.
        Settings english = storedSettings();
        english.pub_Sprache = "English";
        store(english, m_dir.path());
        Config dialog(m_settings, env());
        QCOMPARE(control<QCheckBox>(&dialog, "CheckNotifications")->text(),
                 QStringLiteral("Show notifications"));
    }
};

QTEST_MAIN(ConfigDialogTest)
#include "config_dialog_test.moc"
