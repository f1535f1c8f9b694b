// The configuration dialog's page "Verzeichnis" with the first CardDAV
// server: its fields in both languages, what is saved into the user's
// ZelphoDirectory.conf, the URL refused or warned of, and the password
// kept private. Offscreen; message boxes are recorded, never shown.
#include "client/directory/directoryconfig.h"
#include "client/settings/configdialog.h"
#include "files.h"
#include "settingsfixtures.h"
#include "widgettesting.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using namespace zelpho;
using namespace zelpho::testing;

namespace {

const char* const kFields[] = {"CardDavURL", "CardDavUser", "CardDavPassword", "CardDavCAFile"};

// A file as a user may have written it: an office directory, two CardDAV
// servers and the desktop's address books turned off.
const QByteArray kFile = "[LDAP]\nURI=ldap://127.0.0.1:389\nBase=dc=example,dc=org\n"
                         "[CardDAV]\nURL=https://cloud.example.org/\nUser=anna\n"
                         "Password=\"se;cret \"\nCAFile=/etc/team-ca.pem\n"
                         "[CardDAV 2]\nURL=https://mail.example.net/dav/\nUser=anna@example.net\n"
                         "Password=other\n"
                         "[EDS]\nEnabled=false\n";

unsigned fileMode(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

class DirectoryPageTest : public QObject
{
    Q_OBJECT

private:
    // A folder of the user's own (0700), new for each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    Settings m_settings;
    QString file() const { return QDir(m_dir->path()).filePath(directory::kDirectoryFileName); }
    directory::DirectoryConfig saved() const
    {
        return directory::readDirectoryConfig(SettingsFolders::inProgramFolder(m_dir->path()));
    }
    ConfigEnvironment here() const { return {m_dir->path(), {}, {}}; }
    void prepare(const Settings& s, const QByteArray& directoryFile)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QString error;
        QVERIFY2(writeConfigFile(s, m_dir->path(), {50, 70}, &error), qPrintable(error));
        if (!directoryFile.isEmpty())
            QVERIFY(writeFile(file(), directoryFile));
        m_settings = Settings();
    }

private slots:
    // The first server's fields, labelled in the window's language and named
    // by their labels for a screen reader; the password never in clear.
    void showsTheFirstServer_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("Deutsch") << "Deutsch"
                                 << QStringList{"CardDAV URL", "CardDAV-Benutzer",
                                                "CardDAV-Passwort", "CardDAV-CA-Datei"};
        QTest::newRow("English") << "English"
                                 << QStringList{"CardDAV URL", "CardDAV user", "CardDAV password",
                                                "CardDAV CA file"};
    }
    void showsTheFirstServer()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, captions);
        Settings s = storedSettings();
        s.pub_Sprache = language;
        prepare(s, kFile);
        Config dialog(m_settings, here());
        const QStringList values{"https://cloud.example.org/", "anna", "se;cret ",
                                 "/etc/team-ca.pem"};
        for (int i = 0; i < 4; ++i) {
            auto* field = control<QLineEdit>(&dialog, kFields[i]);
            QCOMPARE(field->text(), values[i]);
            auto* label = control<QLabel>(&dialog, QByteArray("Label") + kFields[i]);
            QCOMPARE(label->text(), captions[i]);
            QCOMPARE(label->buddy(), field);
        }
        auto* password = control<QLineEdit>(&dialog, "CardDavPassword");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(password->displayText() != password->text());
        // On the page of the office directory, within the dialog's size.
        dialog.show();
        auto* page = control<QLineEdit>(&dialog, "LdapURI")->parentWidget();
        QCOMPARE(password->parentWidget(), page);
        for (const char* name : kFields) {
            QWidget* field = control<QLineEdit>(&dialog, name);
            const QRect inPage(field->mapTo(page, QPoint(0, 0)), field->size());
            QVERIFY2(page->rect().contains(inPage), name);
        }
    }

    // Saved into the user's file: the first group from the fields, the
    // second and the rest as they were; the file is the user's alone.
    void savesTheFirstServerAndKeepsTheRest()
    {
        prepare(storedSettings(), kFile);
        QVERIFY(QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const directory::DirectoryConfig before = saved();
        MessageRecorder messages;
        Config dialog(m_settings, here());
        dialog.show();
        control<QLineEdit>(&dialog, "CardDavURL")->setText(" cloud.example.org/remote.php/dav ");
        control<QLineEdit>(&dialog, "CardDavUser")->setText("anna.m");
        control<QLineEdit>(&dialog, "CardDavPassword")->setText("pa\tss\"w\\rd");
        control<QLineEdit>(&dialog, "CardDavCAFile")->setText("");
        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);
        QCOMPARE(messages.messages, QStringList({"Einstellungen gespeichert, bitte neu starten"}));

        const directory::DirectoryConfig after = saved();
        QCOMPARE(after.cardDav.size(), size_t(2));
        // No scheme: https.
        QCOMPARE(after.cardDav[0].url, QStringLiteral("https://cloud.example.org/remote.php/dav"));
        QCOMPARE(after.cardDav[0].user, QStringLiteral("anna.m"));
        QCOMPARE(after.cardDav[0].password, QStringLiteral("pa\tss\"w\\rd"));
        QCOMPARE(after.cardDav[0].caFile, QString());
        QVERIFY(after.cardDav[1] == before.cardDav[1]);
        QVERIFY(after.ldap == before.ldap);
        QVERIFY(!after.edsEnabled);
        QCOMPARE(fileMode(file()), 0600u);
        QVERIFY(!after.passwordReadableByOthers);

        // Emptied, the first server goes; the next one is the first now.
        Config again(m_settings, here());
        again.show();
        QCOMPARE(control<QLineEdit>(&again, "CardDavPassword")->text(),
                 QStringLiteral("pa\tss\"w\\rd"));
        for (const char* name : kFields)
            control<QLineEdit>(&again, name)->clear();
        QTest::mouseClick(control<QPushButton>(&again, "btnSpeichern"), Qt::LeftButton);
        const directory::DirectoryConfig emptied = saved();
        QCOMPARE(emptied.cardDav.size(), size_t(1));
        QVERIFY(emptied.cardDav[0] == before.cardDav[1]);
    }

    // A CardDAV password alone (no office directory) makes a new file the
    // user's alone, and one others could read private.
    void aCardDavPasswordIsKeptPrivate_data()
    {
        QTest::addColumn<bool>("fileBefore");
        QTest::newRow("new file") << false;
        QTest::newRow("file readable by all") << true;
    }
    void aCardDavPasswordIsKeptPrivate()
    {
        QFETCH(bool, fileBefore);
        prepare(storedSettings(), fileBefore ? QByteArray("[vCard]\nFiles=team.vcf\n") : "");
        if (fileBefore)
            QVERIFY(QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup |
                                                      QFileDevice::ReadOther));
        MessageRecorder messages;
        Config dialog(m_settings, here());
        dialog.show();
        control<QLineEdit>(&dialog, "CardDavURL")->setText("https://127.0.0.1:5232/");
        control<QLineEdit>(&dialog, "CardDavUser")->setText("anna");
        control<QLineEdit>(&dialog, "CardDavPassword")->setText("geheim");
        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);
        QCOMPARE(messages.messages, QStringList({"Einstellungen gespeichert, bitte neu starten"}));
        QCOMPARE(fileMode(file()), 0600u);
        QCOMPARE(saved().cardDav.at(0).password, QStringLiteral("geheim"));
        QCOMPARE(saved().vcardPaths, fileBefore ? QStringList{"team.vcf"} : QStringList{});
    }

    // The URL is checked when saved: refused with its reason (the dialog
    // stays open, the file as it was), or saved with a warning where names
    // and the password would go unencrypted.
    void theUrlIsChecked_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("said"); // the first message, or the start of it

        QTest::newRow("another scheme")
            << "Deutsch"
            << "ftp://cloud.example.org/"
            << "anna"
            << "x" << false
            << "ftp://cloud.example.org/: nur https:// (oder http:// zu diesem Rechner) wird "
               "verwendet";
        // Named without the password written into it.
        QTest::newRow("user and password in the URL, English")
            << "English"
            << "https://anna:geheim@cloud.example.org/"
            << ""
            << "" << false
            << "https://anna:***@cloud.example.org/: user and password belong in their own "
               "fields, not in the URL";
        QTest::newRow("a password in a URL that is none")
            << "Deutsch"
            << "https://anna:geheim@"
            << ""
            << "" << false << "https://anna:***@ ist keine gültige Adresse";
        QTest::newRow("no URL for a user and password")
            << "Deutsch"
            << ""
            << "anna"
            << "geheim" << false << "Es ist keine CardDAV-Adresse angegeben";
        QTest::newRow("no host") << "English"
                                 << "https://"
                                 << ""
                                 << "" << false << "https:// is not a URL";
        QTest::newRow("a line break in the password")
            << "Deutsch"
            << "https://cloud.example.org/"
            << "anna"
            << "ge\nheim" << false << "Das CardDAV-Passwort enthält einen Zeilenumbruch";
        QTest::newRow("http to another computer: warned and saved")
            << "Deutsch"
            << "http://cloud.example.org/"
            << "anna"
            << "geheim" << true
            << "http://cloud.example.org/ wird unverschlüsselt erreicht (http://): Namen, "
               "Nummern und das Passwort sind unterwegs lesbar.";
        QTest::newRow("http to another computer, English")
            << "English"
            << "http://cloud.example.org/"
            << "anna"
            << "geheim" << true
            << "http://cloud.example.org/ is reached without encryption (http://): names, "
               "numbers and the password can be read on the way.";
        QTest::newRow("http to this computer: no warning")
            << "Deutsch"
            << "http://localhost:5232/"
            << "anna"
            << "geheim" << true << "Einstellungen gespeichert, bitte neu starten";
        QTest::newRow("https") << "English"
                               << "https://cloud.example.org/"
                               << "anna"
                               << "geheim" << true << "Configuration saved";
    }
    void theUrlIsChecked()
    {
        QFETCH(QString, language);
        QFETCH(QString, url);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, saved);
        QFETCH(QString, said);
        Settings s = storedSettings();
        s.pub_Sprache = language;
        prepare(s, kFile);
        const QByteArray before = fileBytes(file());
        MessageRecorder messages;
        Config dialog(m_settings, here());
        dialog.show();
        control<QLineEdit>(&dialog, "CardDavURL")->setText(url);
        control<QLineEdit>(&dialog, "CardDavUser")->setText(user);
        control<QLineEdit>(&dialog, "CardDavPassword")->setText(password);
        QTest::mouseClick(control<QPushButton>(&dialog, "btnSpeichern"), Qt::LeftButton);

        QVERIFY(!messages.messages.isEmpty());
        QVERIFY2(messages.messages.first().startsWith(said), qPrintable(messages.messages.first()));
        // A password is never said, whatever the message.
        for (const QString& message : messages.messages)
            QVERIFY2(!message.contains("geheim"), qPrintable(message));
        if (!saved) {
            QCOMPARE(messages.messages.size(), 1);
            QVERIFY(dialog.isVisible());
            QCOMPARE(fileBytes(file()), before);
            return;
        }
        QVERIFY(!dialog.isVisible());
        QCOMPARE(messages.messages.last(), language == "English"
                                               ? QStringLiteral("Configuration saved")
                                               : QStringLiteral("Einstellungen gespeichert, "
                                                                "bitte neu starten"));
        const directory::DirectoryConfig after = this->saved();
        QCOMPARE(after.cardDav.at(0).url, url);
        QCOMPARE(after.cardDav.at(0).password, password);
        QCOMPARE(fileMode(file()), 0600u);
    }
};

QTEST_MAIN(DirectoryPageTest)
#include "directory_page_test.moc"
