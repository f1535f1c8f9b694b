/*
 * Drives the configuration gate and its password prompt with scripted steps for the dialogs that
 * open. Each test sets the stored password, and sometimes the language, in a fresh Settings, then
 * calls openConfigurationGate. A ModalScript acts on the prompt and on the configuration dialog as
 * they appear. The helper steps add a line to a shared QStringList for each dialog they handle, so
 * a test can check the order, for example prompt, prompt, config. Messages are checked through a
 * MessageRecorder, and the last test drives PWabfrage alone to see the flag it sets on OK.
 */
#include "client/settings/passwordprompt.h"
#include "widgettesting.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace zelpho;
using namespace zelpho::testing;

namespace {

// True only for a PWabfrage; the script steps use it to pass over any other widget by returning
// false.
bool isPrompt(QWidget* w)
{
    return qobject_cast<PWabfrage*>(w) != nullptr;
}
// True only for a Config dialog, so the closing step acts on nothing else.
bool isConfig(QWidget* w)
{
    return qobject_cast<Config*>(w) != nullptr;
}

} // namespace

class PasswordGateTest : public QObject
{
    Q_OBJECT

private:
    // One folder serves all test functions; only m_settings is reset between them.
    QTemporaryDir m_dir;
    Settings m_settings;
    // The gate gets the temporary folder as its environment path, with the other two members left
    // empty.
    ConfigEnvironment env() const { return {m_dir.path(), {}, {}}; }

    // Steps that act on the prompt, and the step that notes the dialog and closes it.
    ModalScript::Step enter(const QString& password, QStringList* seen)
    {
        // Captures the password by value and the list by pointer, because the step runs later,
        // from inside the gate's modal loop, after this function has returned.
        return [password, seen](QWidget* w) {
            if (!isPrompt(w))
                return false;
            // The field's text is recorded before it is replaced, so a prompt shown again after a
            // wrong password shows whether the typed text was kept.
            auto* field = control<QLineEdit>(w, "TextField1");
            *seen << QStringLiteral("prompt '%1'").arg(field->text());
            field->setText(password);
            control<QPushButton>(w, "btnOK")->click();
            return true;
        };
    }
    ModalScript::Step closeConfig(QStringList* seen, bool* flagWhileOpen)
    {
        // Reads m_settings while the dialog is still open, which is the only point where the test
        // can see the flag's value during the configuration session.
        return [this, seen, flagWhileOpen](QWidget* w) {
            if (!isConfig(w))
                return false;
            *seen << QStringLiteral("config");
            *flagWhileOpen = m_settings.pub_PasswordEingabeOK;
            // Rejecting closes the configuration dialog without saving, so openConfigurationGate
            // returns to the test.
            static_cast<QDialog*>(w)->reject();
            return true;
        };
    }

private slots:
    // Qt Test calls init before each test function, so no stored password or flag carries over
    // from the previous test.
    void init() { m_settings = Settings(); }

    void noPasswordOpensTheDialogAtOnce_data()
    {
        QTest::addColumn<QString>("password");
        // A stored password of length 0 or 1 makes the gate skip the prompt and open the
        // configuration dialog directly.
        QTest::newRow("empty") << "";
        QTest::newRow("one character counts as none") << "x";
    }
    void noPasswordOpensTheDialogAtOnce()
    {
        QFETCH(QString, password);
        m_settings.pub_passwordConfig = password;
        QStringList seen;
        // Starts as true so that only the gate itself can clear it. The test does not check it.
        bool flag = true;
        MessageRecorder messages;
        ModalScript script({closeConfig(&seen, &flag)});
        openConfigurationGate(nullptr, m_settings, env());
        QVERIFY(!script.timedOut());
        QCOMPARE(seen, QStringList{"config"});
        QVERIFY(messages.messages.isEmpty());
    }

    void theRightPasswordOpensTheDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("as stored") << "Geheim1";
        // The check ignores letter case, so "gEHEIM1" passes against "Geheim1".
        QTest::newRow("other letter case") << "gEHEIM1";
    }
    void theRightPasswordOpensTheDialog()
    {
        QFETCH(QString, typed);
        m_settings.pub_passwordConfig = "Geheim1";
        QStringList seen;
        bool flagWhileOpen = true;
        bool looks = false;
        MessageRecorder messages;
        ModalScript script({
            [&looks](QWidget* w) {
                // The prompt as the user first sees it.
                if (!isPrompt(w))
                    return false;
                auto* field = control<QLineEdit>(w, "TextField1");
                // Checks the prompt's first state: the title, the 334 by 113 size, the hidden echo
                // mode, OK as the default button and both button captions.
                looks =
                    w->windowTitle() == QStringLiteral("Password") &&
                    w->size() == QSize(334, 113) && field->echoMode() == QLineEdit::Password &&
                    control<QPushButton>(w, "btnOK")->isDefault() &&
                    control<QPushButton>(w, "btnAbbruch")->text() == QStringLiteral("Abbrechen") &&
                    control<QPushButton>(w, "btnOK")->text() == QStringLiteral("OK");
                // Returns true without closing the prompt, so the next step, enter, acts on the
                // same prompt.
                return true;
            },
            enter(typed, &seen),
            closeConfig(&seen, &flagWhileOpen),
        });
        openConfigurationGate(nullptr, m_settings, env());
        QVERIFY(!script.timedOut());
        QVERIFY(script.allDone());
        QVERIFY2(looks, "title, size, hidden characters, default button, captions");
        // A single prompt line with empty text shows that the prompt opened once and empty, and
        // that the right password led straight to the dialog.
        QCOMPARE(seen, QStringList({"prompt ''", "config"}));
        QVERIFY(messages.messages.isEmpty());
        // The prompt sets the flag on a correct OK, so false here means the gate cleared it before
        // opening Config.
        QVERIFY2(!flagWhileOpen, "the gate resets the flag before it opens the dialog");
        QVERIFY(!m_settings.pub_PasswordEingabeOK);
    }

    void aWrongPasswordIsRefusedAndMayBeTriedAgain_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("message");
        // Blanks are not trimmed, so a leading or trailing blank makes the password wrong.
        QTest::newRow("blank before") << "Deutsch"
                                      << " Geheim1"
                                      << "Password verkehrt!";
        // The language test ignores case: "deutsch" gets the German message, as "Deutsch" does.
        QTest::newRow("blank after") << "deutsch"
                                     << "Geheim1 "
                                     << "Password verkehrt!";
        QTest::newRow("other text, English") << "English"
                                             << "Geheim2"
                                             << "wrong password!";
        // Any language other than German gets the English message, and an empty entry counts as
        // wrong.
        QTest::newRow("any other language") << "Francais"
                                            << ""
                                            << "wrong password!";
    }
    void aWrongPasswordIsRefusedAndMayBeTriedAgain()
    {
        QFETCH(QString, language);
        QFETCH(QString, wrong);
        QFETCH(QString, message);
        m_settings.pub_passwordConfig = "Geheim1";
        m_settings.pub_Sprache = language;
        QStringList seen;
        bool flagWhileOpen = true;
        MessageRecorder messages;
        ModalScript script({
            enter(wrong, &seen),
            enter("geheim1", &seen),
            closeConfig(&seen, &flagWhileOpen),
        });
        // The script answers with the wrong text first and then with "geheim1", which passes
        // because case is ignored.
        openConfigurationGate(nullptr, m_settings, env());
        QVERIFY(!script.timedOut());
        // The prompt stayed open with what had been typed.
        QCOMPARE(seen,
                 QStringList({"prompt ''", QStringLiteral("prompt '%1'").arg(wrong), "config"}));
        QCOMPARE(messages.messages, QStringList{message});
        // The message must not reveal any part of the stored password.
        QVERIFY(!messages.messages.first().contains("Geheim"));
    }

    void cancelOrTheCloseBoxOpenNothing_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Abbrechen") << false;
        QTest::newRow("close box") << true;
    }
    void cancelOrTheCloseBoxOpenNothing()
    {
        QFETCH(bool, closeBox);
        m_settings.pub_passwordConfig = "Geheim1";
        QStringList seen;
        bool flagWhileOpen = false;
        MessageRecorder messages;
        // The gate runs twice, to show that text typed and then cancelled in the first round is
        // gone when the prompt opens again.
        for (int round = 0; round < 2; ++round) {
            ModalScript script(
                {
                    [&](QWidget* w) {
                        if (!isPrompt(w))
                            return false;
                        auto* field = control<QLineEdit>(w, "TextField1");
                        seen << QStringLiteral("prompt '%1'").arg(field->text());
                        field->setText("half typed");
                        // Both the window's close box and the Abbrechen button must end the gate
                        // without opening Config.
                        if (closeBox)
                            w->close();
                        else
                            control<QPushButton>(w, "btnAbbruch")->click();
                        return true;
                    },
                    closeConfig(&seen, &flagWhileOpen),
                },
                1500);
            openConfigurationGate(nullptr, m_settings, env());
            // The Config step never runs, so the script is not complete. This is the proof that no
            // dialog followed the cancel.
            QVERIFY(!script.allDone());
            QVERIFY(!script.timedOut());
        }
        // Each opening starts with an empty prompt, and no dialog followed.
        QCOMPARE(seen, QStringList({"prompt ''", "prompt ''"}));
        QVERIFY(messages.messages.isEmpty());
        QVERIFY(!m_settings.pub_PasswordEingabeOK);
    }

    void okSetsTheFlagOnlyForTheRightPassword()
    {
        m_settings.pub_passwordConfig = "Geheim1";
        MessageRecorder messages;
        // Built on its own, without the gate, to check what OK itself does to the flag and to the
        // dialog.
        PWabfrage prompt(m_settings);
        prompt.show();
        auto* field = control<QLineEdit>(&prompt, "TextField1");
        field->setText("Geheim");
        QTest::keyClick(field, Qt::Key_Return); // Return presses OK
        // "Geheim" lacks the final digit, so it is refused with the German message, since the
        // language is unset after init.
        QCOMPARE(messages.messages, QStringList{"Password verkehrt!"});
        QVERIFY(!m_settings.pub_PasswordEingabeOK);
        // After a wrong password the prompt stays open for another try.
        QVERIFY(prompt.isVisible());
        field->setText("GEHEIM1");
        QTest::keyClick(field, Qt::Key_Return);
        // "GEHEIM1" passes because case is ignored. OK then sets the flag, hides the prompt and
        // accepts it.
        QVERIFY(m_settings.pub_PasswordEingabeOK);
        QVERIFY(!prompt.isVisible());
        QCOMPARE(prompt.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(PasswordGateTest)
#include "password_gate_test.moc"
