// The configuration dialog's directory page: the office directory, the
// address books and the recent numbers, as ZelphoDirectory.conf holds them.
#include "client/directory/directoryconfig.h"
#include "client/directory/recent.h"
#include "client/settings/configdialog.h"
#include "shared/widgets/messagebox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zelpho {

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
    layout->addSpacing(16);
    layout->addWidget(LabelVCardFiles);
    layout->addWidget(VCardFiles);
    layout->addSpacing(16);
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
    if (m_settings.isEnglish()) {
        TabPanel1->setTabText(4, QStringLiteral("Directory"));
        KeepRecent->setText(QStringLiteral("Keep the numbers dialled last"));
        LabelVCardFiles->setText(QStringLiteral("vCard files and folders (separated by ;)"));
    }
}

bool Config::saveDirectoryPage(bool english)
{
    directory::DirectoryConfig c;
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
    const bool nothing =
        !c.ldap.enabled() && c.ldap.base.isEmpty() && c.vcardPaths.isEmpty() && c.keepRecent;
    // Without a file and with nothing entered, none is made: the client
    // stays as it is without one.
    if (nothing && !m_directoryFileFound)
        return true;
    const SettingsFolders folders = m_env.settingsFolders();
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
