#pragma once

#include "client/directory/directory.h"
#include "shared/settingsfolder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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
//
// Lines starting with ";" or "#" are comments, and so is the rest of a line
// from a ";" that follows a blank; a value in double quotes is taken as it
// stands (\" and \\ inside, tabs and other control characters as they are;
// only a line break cannot be held). A missing group turns its source off.
namespace zelpho::directory {

inline const QString kDirectoryFileName = QStringLiteral("ZelphoDirectory.conf");

struct DirectoryConfig
{
    bool present = false; // a file was found
    LdapConfig ldap;
    // As written: files and folders (a folder means every .vcf in it);
    // relative paths are taken from the file's folder.
    QStringList vcardPaths;
    bool keepRecent = true;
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
