#pragma once

#include "shared/savefile.h"
#include "shared/settings.h"

#include <QString>

// Where one user's settings files live. A program folder the user can write
// (a folder of one's own) holds them beside the program, as it always did. On a
// shared installation the user gets a folder of their own, and the files an
// administrator left beside the program are everybody's starting point: read
// while the user has none, never written.
namespace zelpho {

struct SettingsFolders
{
    // The program's folder: the tools that come with it, and the
    // administrator's files on a shared installation.
    QString program;
    // The user's files: read first, and the only place anything is written.
    QString own;

    // Settings kept beside the program, as in a folder of one's own.
    static SettingsFolders inProgramFolder(const QString& programDir);

    // The running user's folders: the program folder when this user may
    // write it, else the platform's per-user folder (from $HOME and
    // $XDG_CONFIG_HOME).
    static SettingsFolders forCurrentUser(const QString& programDir);

    // True when the user's files are kept apart from the program's folder.
    bool separate() const { return own != program; }

    // The folder to read the file `name` from: the user's own when it holds an
    // item of that name, else the administrator's when that holds one, else
    // the user's own (where it would be written).
    QString folderToRead(const QString& name) const;

    // Makes the user's folder, and any missing folder above it, with mode
    // 0700 (only the user may look in). Nothing to do when it exists or when
    // the files live beside the program. On failure, false and the reason.
    bool prepareOwn(QString* error) const;
};

// The mode of a settings file made anew in `dir`: readable by all in the
// program folder of a shared installation (a folder owned by the superuser
// that others may enter), where the administrator's files are every user's
// starting point; owner-only anywhere else, as the file may hold passwords.
// A file that exists keeps its mode whatever this says.
FileAccess newSettingsFileAccess(const QString& dir, const QString& programDir);
// The rule itself, with the facts passed in.
FileAccess newSettingsFileAccess(bool isProgramFolder, bool ownedBySuperuser, bool othersMayEnter);

// The administrator's settings file when the user has none of their own and
// that one exists but cannot be read by this user (its mode keeps them out):
// its path, to tell the user why they start without settings. Else empty.
QString unreadableAdministratorsFile(const SettingsFolders& folders);

// Whether the running user may make files in `dir`, as the system answers.
bool userMayWrite(const QString& dir);

// Makes `folder` and whichever of its parents are missing, each the user's
// alone (0700), as the base directory rules ask of the folders they name.
// Returns the folder that could not be made, else an empty text.
QString makePrivateFolders(const QString& folder);

// The rule itself, with the facts passed in.
SettingsFolders chooseSettingsFolders(const QString& programDir, bool programDirWritable,
                                      const QString& home, const QString& xdgConfigHome);

// Reads the settings file from where folderToRead finds it and the screen
// file the same way, so a user without settings of their own starts from the
// administrator's and keeps their own window position. Same result fields as
// readConfigFile.
void readSettingsFiles(Settings& s, const SettingsFolders& folders);

} // namespace zelpho
