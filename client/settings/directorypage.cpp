// The configuration dialog's directory page: the office directory, the
// address books, the first CardDAV server and the recent numbers, as
// ZelphoDirectory.conf holds them.
#include "client/directory/directoryconfig.h"
#include "client/directory/recent.h"
#include "client/settings/configdialog.h"
#include "shared/widgets/messagebox.h"

#include <QByteArray>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zelpho {
namespace {

// The first CardDAV server's fields, found by their names (the page's own
// controls; the dialog's members are the other pages').
struct CardDavFields
{
    QLineEdit* url;
    QLineEdit* user;
    QLineEdit* password;
    QLineEdit* caFile;
};

CardDavFields cardDavFields(const QWidget* dialog)
{
    auto field = [dialog](const char* name) {
        return dialog->findChild<QLineEdit*>(QLatin1String(name));
    };
    return {field("CardDavURL"), field("CardDavUser"), field("CardDavPassword"),
            field("CardDavCAFile")};
}

// The captions that differ between the languages: {name, German, English}.
struct Caption
{
    const char* name;
    const char* german;
    const char* english;
};
constexpr Caption kCardDavCaptions[] = {
    {"LabelCardDavURL", "CardDAV URL", "CardDAV URL"},
    // Named with the server: a screen reader reads a field by its caption
    // alone, and the page has the directory's password and CA too.
    {"LabelCardDavUser", "CardDAV-Benutzer", "CardDAV user"},
    {"LabelCardDavPassword", "CardDAV-Passwort", "CardDAV password"},
    {"LabelCardDavCAFile", "CardDAV-CA-Datei", "CardDAV CA file"},
};

// A refusal names the URL as it was typed; a password written into it
// ("https://anna:secret@host/") is not shown.
QString withoutPassword(QString message)
{
    static const QRegularExpression userInfo(QStringLiteral(R"((://[^/?#@\s:]*):[^/?#\s]*@)"));
    return message.replace(userInfo, QStringLiteral("\\1:***@"));
}

} // namespace

void Config::buildDirectoryPage(QWidget* page)
{
    LdapURI = newField("LdapURI");
    LdapBase = newField("LdapBase");
    LdapBindDN = newField("LdapBindDN");
    LdapPassword = newField("LdapPassword");
    LdapPassword->setEchoMode(QLineEdit::Password);
    LdapCAFile = newField("LdapCAFile");
    VCardFiles = newField("VCardFiles");
    LdapStartTLS = new QCheckBox(QStringLiteral("StartTLS"));
    LdapStartTLS->setObjectName(QStringLiteral("LdapStartTLS"));
    KeepRecent = new QCheckBox(QStringLiteral("Zuletzt gewählte Nummern merken"));
    KeepRecent->setObjectName(QStringLiteral("KeepRecent"));
    LabelVCardFiles =
        newLabel("LabelVCardFiles", QStringLiteral("vCard-Dateien und -Ordner (durch ; getrennt)"));
    LabelVCardFiles->setBuddy(VCardFiles);

    auto* layout = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 150);
    grid->setColumnStretch(1, 1);
    int row = 0;
    auto addRow = [&](const char* name, const char* caption, QWidget* control) {
        QLabel* label = newLabel(name, QString::fromUtf8(caption));
        label->setBuddy(control); // names the field for a screen reader
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    };
    addRow("LabelLdapURI", "LDAP URI", LdapURI);
    addRow("LabelLdapBase", "Base DN", LdapBase);
    addRow("LabelLdapBindDN", "Bind DN", LdapBindDN);
    addRow("LabelLdapPassword", "Password", LdapPassword);
    grid->addWidget(LdapStartTLS, row++, 1);
    addRow("LabelLdapCAFile", "CA", LdapCAFile);
    layout->addLayout(grid);
    layout->addSpacing(12);
    layout->addWidget(LabelVCardFiles);
    layout->addWidget(VCardFiles);
    layout->addSpacing(12);

    // The first CardDAV server ([CardDAV]); further groups are kept as the
    // file has them. The password never shows its characters.
    auto* cardDav = new QGridLayout;
    cardDav->setColumnMinimumWidth(0, 150);
    cardDav->setColumnStretch(1, 1);
    int cardDavRow = 0;
    for (const Caption& c : kCardDavCaptions) {
        const QByteArray fieldName = QByteArray(c.name).mid(5); // "LabelCardDavURL" -> "CardDavURL"
        QLineEdit* field = newField(fieldName.constData());
        if (fieldName == "CardDavPassword")
            field->setEchoMode(QLineEdit::Password);
        QLabel* label = newLabel(c.name, QString::fromUtf8(c.german));
        label->setBuddy(field); // names the field for a screen reader
        cardDav->addWidget(label, cardDavRow, 0);
        cardDav->addWidget(field, cardDavRow, 1);
        ++cardDavRow;
    }
    layout->addLayout(cardDav);
    layout->addSpacing(12);
    layout->addWidget(KeepRecent);
    layout->addStretch(1);
}

void Config::readDirectoryPage()
{
    const directory::DirectoryConfig c = directory::readDirectoryConfig(m_env.settingsFolders());
    m_directoryFileFound = c.present;
    LdapURI->setText(c.ldap.uris.join(u' '));
    LdapBase->setText(c.ldap.base);
    LdapBindDN->setText(c.ldap.bindDn);
    LdapPassword->setText(c.ldap.password);
    LdapStartTLS->setChecked(c.ldap.startTls);
    LdapCAFile->setText(c.ldap.caFile);
    VCardFiles->setText(c.vcardPaths.join(u';'));
    KeepRecent->setChecked(c.keepRecent);
    const CardDavFields cardDav = cardDavFields(this);
    const directory::CardDavConfig first =
        c.cardDav.empty() ? directory::CardDavConfig{} : c.cardDav.front();
    cardDav.url->setText(first.url);
    cardDav.user->setText(first.user);
    cardDav.password->setText(first.password);
    cardDav.caFile->setText(first.caFile);
    const bool english = m_settings.isEnglish();
    for (const Caption& caption : kCardDavCaptions)
        if (auto* label = findChild<QLabel*>(QLatin1String(caption.name)))
            label->setText(QString::fromUtf8(english ? caption.english : caption.german));
    if (english) {
        TabPanel1->setTabText(4, QStringLiteral("Directory"));
        KeepRecent->setText(QStringLiteral("Keep the numbers dialled last"));
        LabelVCardFiles->setText(QStringLiteral("vCard files and folders (separated by ;)"));
    }
}

bool Config::saveDirectoryPage(bool english)
{
    const SettingsFolders folders = m_env.settingsFolders();
    // What the page does not show (further CardDAV servers, the desktop's
    // address books turned off) stays as the file has it.
    directory::DirectoryConfig c = directory::readDirectoryConfig(folders);
    c.ldap = {};
    c.vcardPaths.clear();
    c.ldap.uris = LdapURI->text().split(u' ', Qt::SkipEmptyParts);
    c.ldap.base = LdapBase->text().trimmed();
    c.ldap.bindDn = LdapBindDN->text().trimmed();
    c.ldap.password = LdapPassword->text();
    c.ldap.startTls = LdapStartTLS->isChecked();
    c.ldap.caFile = LdapCAFile->text().trimmed();
    for (const QString& path : VCardFiles->text().split(u';', Qt::SkipEmptyParts))
        if (!path.trimmed().isEmpty())
            c.vcardPaths << path.trimmed();
    c.keepRecent = KeepRecent->isChecked();
    // The file cannot hold a line break; dropping it would save another
    // password than the one entered.
    if (directory::holdsLineBreak(c.ldap.password)) {
        showMessage(this, english ? QStringLiteral("The directory password holds a line break, "
                                                   "which cannot be saved. Please enter it "
                                                   "without one.")
                                  : QStringLiteral("Das Verzeichnis-Passwort enthält einen "
                                                   "Zeilenumbruch, der nicht gespeichert werden "
                                                   "kann. Bitte geben Sie es ohne ein."));
        return false;
    }

    const CardDavFields fields = cardDavFields(this);
    directory::CardDavConfig server{fields.url->text().trimmed(), fields.user->text().trimmed(),
                                    fields.password->text(), fields.caFile->text().trimmed()};
    const bool serverEntered = !server.url.isEmpty() || !server.user.isEmpty() ||
                               !server.password.isEmpty() || !server.caFile.isEmpty();
    if (serverEntered) {
        // Refused with the reason: no URL (a user or password alone would
        // be dropped), another scheme, a user or password in the URL.
        const directory::CardDavUrlCheck check = directory::checkCardDavUrl(server.url, english);
        if (!check.acceptable) {
            showMessage(this, withoutPassword(check.reason));
            return false;
        }
        if (directory::holdsLineBreak(server.password)) {
            showMessage(this, english ? QStringLiteral("The CardDAV password holds a line break, "
                                                       "which cannot be saved. Please enter it "
                                                       "without one.")
                                      : QStringLiteral("Das CardDAV-Passwort enthält einen "
                                                       "Zeilenumbruch, der nicht gespeichert "
                                                       "werden kann. Bitte geben Sie es ohne "
                                                       "ein."));
            return false;
        }
        server.url = check.url;
        // Saved, as the user wrote http:// on purpose; said at every save.
        if (check.plainHttp)
            showMessage(this, english
                                  ? QStringLiteral("%1 is reached without encryption (http://): "
                                                   "names, numbers and the password can be read "
                                                   "on the way. Use https:// where the server "
                                                   "offers it.")
                                        .arg(check.url)
                                  : QStringLiteral("%1 wird unverschlüsselt erreicht (http://): "
                                                   "Namen, Nummern und das Passwort sind "
                                                   "unterwegs lesbar. Verwenden Sie https://, wo "
                                                   "der Server es anbietet.")
                                        .arg(check.url));
    }
    // The page's server is the first group; emptied, it goes, and the next
    // group becomes the first.
    if (!c.cardDav.empty())
        c.cardDav.erase(c.cardDav.begin());
    if (serverEntered)
        c.cardDav.insert(c.cardDav.begin(), server);

    const bool nothing = !c.ldap.enabled() && c.ldap.base.isEmpty() && c.vcardPaths.isEmpty() &&
                         c.keepRecent && c.cardDav.empty();
    // Without a file and with nothing entered, none is made: the client
    // stays as it is without one.
    if (nothing && !m_directoryFileFound)
        return true;
    QString error;
    if (!directory::writeDirectoryConfig(c, folders, &error)) {
        showMessage(this, english
                              ? QStringLiteral("The directory could not be saved.\n%1").arg(error)
                              : QStringLiteral("Das Verzeichnis konnte nicht gespeichert "
                                               "werden.\n%1")
                                    .arg(error));
        return false;
    }
    m_directoryFileFound = true;
    if (!c.keepRecent) {
        // Keeping none: the list kept so far goes too.
        directory::RecentNumbers recent(folders, false);
        if (!recent.clear(&error)) {
            showMessage(this, error);
            return false;
        }
    }
    return true;
}

} // namespace zelpho
