#pragma once

#include "client/directory/directory.h"
#include "shared/settingsfolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// ZelphoDirectory.conf: which sources the client searches. An INI file in
// UTF-8 beside ZelphoConfig.txt, read from the same folder the settings are
// (the user's own, else the administrator's):
//
//   [LDAP]
//   URI=ldap://dir.example.org ldaps://dir2.example.org
//   Base=ou=people,dc=example,dc=org
//   BindDN=cn=reader,dc=example,dc=org
//   Password=...
//   StartTLS=false
//   CAFile=
//   [vCard]
//   Files=/home/anna/Contacts/all.vcf;/home/anna/Contacts/team
//   [Recent]
//   Keep=true
//   [CardDAV]
//   URL=https://cloud.example.org/
//   User=anna
//   Password=...
//   CAFile=
//   [CardDAV 2]
//   URL=...
//   [EDS]
//   Enabled=false
//
// Lines starting with ";" or "#" are comments, and so is the rest of a line
// from a ";" that follows a blank; a value in double quotes is taken as it
// stands (\" and \\ inside, tabs and other control characters as they are;
// only a line break cannot be held). A missing group turns its source off,
// except [EDS]: the desktop's address books are searched unless it says
// Enabled=false.
namespace zelpho::directory {

inline const QString kDirectoryFileName = QStringLiteral("ZelphoDirectory.conf");

// One CardDAV server: its group [CardDAV], [CardDAV 2], [CardDAV 3], ...
struct CardDavConfig
{
    QString url; // a server, a principal or one address book
    QString user;
    QString password;
    QString caFile; // empty: the system's certificates
    friend bool operator==(const CardDavConfig&, const CardDavConfig&) = default;
};

// Whether a CardDAV URL may be used. https always; http for this computer
// (127.0.0.1, ::1, localhost) and, where it is written out as "http://",
// for another host too, which the dialog warns of (`plainHttp`). A URL
// without a scheme is taken as https.
struct CardDavUrlCheck
{
    bool acceptable = false;
    bool plainHttp = false; // http to another computer: names and passwords go unencrypted
    QString url;            // as it is used (the scheme added where it was left out)
    QString reason;         // one line for the user when not acceptable
};
CardDavUrlCheck checkCardDavUrl(const QString& url, bool english);

struct DirectoryConfig
{
    bool present = false; // a file was found
    LdapConfig ldap;
    // As written: files and folders (a folder means every .vcf in it);
    // relative paths are taken from the file's folder.
    QStringList vcardPaths;
    bool keepRecent = true;
    // In the order of their groups' numbers; a group without a URL is left out.
    std::vector<CardDavConfig> cardDav;
    // The desktop's address books (Evolution Data Server), where the session
    // runs it.
    bool edsEnabled = true;
    QString folder; // where the file was read from
    // The file holds a password and users other than its owner may read it
    // (not said of the administrator's file of a shared installation, which
    // every user must read).
    bool passwordReadableByOthers = false;
    friend bool operator==(const DirectoryConfig&, const DirectoryConfig&) = default;
};

DirectoryConfig parseDirectoryConfig(QByteArrayView bytes);
QByteArray directoryConfigBytes(const DirectoryConfig& config);

// Reads the file from where `folders` finds it. A missing file gives a
// config with `present` false (no sources, recent numbers kept).
DirectoryConfig readDirectoryConfig(const SettingsFolders& folders);

// What to tell the user once when readDirectoryConfig found the password
// readable by others: the file and how to make it private.
QString passwordReadableWarning(const QString& file, bool english);

// True when `value` holds a line break, which no value of the file can hold.
bool holdsLineBreak(const QString& value);

// Writes the user's file in one step. A new file is made as the settings
// file would be: readable by all beside the program of a shared installation
// (the administrator's file, which every user reads), else owner-only; a file
// that is there keeps its mode, unless it holds a password and is not such
// an administrator's file: then it is made owner-only. Line breaks in a
// value are written as blanks (the dialog refuses them before).
bool writeDirectoryConfig(const DirectoryConfig& config, const SettingsFolders& folders,
                          QString* error);

// The vCard files the paths name: files as they are, folders as their .vcf
// files in name order. Relative paths are taken from `base`.
QStringList expandVCardPaths(const QStringList& paths, const QString& base);

} // namespace zelpho::directory
