#include "shared/settingsfolder.h"

#include "shared/platform.h"
#include "shared/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelpho {
namespace {

bool holds(const QString& dir, const QString& name)
{
    const QFileInfo item(QDir(dir).filePath(name));
    return item.exists() || item.isSymLink();
}

} // namespace

SettingsFolders SettingsFolders::inProgramFolder(const QString& programDir)
{
    return {programDir, programDir};
}

SettingsFolders chooseSettingsFolders(const QString& programDir, bool programDirWritable,
                                      const QString& home, const QString& xdgConfigHome)
{
    if (programDirWritable)
        return SettingsFolders::inProgramFolder(programDir);
    return {programDir, platform::userSettingsFolder(home, xdgConfigHome)};
}

FileAccess newSettingsFileAccess(bool isProgramFolder, bool ownedBySuperuser, bool othersMayEnter)
{
    return isProgramFolder && ownedBySuperuser && othersMayEnter ? FileAccess::ReadableByAll
                                                                 : FileAccess::OwnerOnly;
}

FileAccess newSettingsFileAccess(const QString& dir, const QString& programDir)
{
    const QString here = QFileInfo(dir).canonicalFilePath();
    struct stat st
    {
    };
    const bool known = !here.isEmpty() && ::stat(QFile::encodeName(here).constData(), &st) == 0;
    return newSettingsFileAccess(known && here == QFileInfo(programDir).canonicalFilePath(),
                                 known && st.st_uid == 0, known && (st.st_mode & S_IXOTH) != 0);
}

QString unreadableAdministratorsFile(const SettingsFolders& folders)
{
    if (!folders.separate() || folders.folderToRead(kConfigFileName) != folders.program)
        return QString();
    const QString path = QDir(folders.program).filePath(kConfigFileName);
    // Asked with the process's effective ids, as the read itself is done.
    if (!QFileInfo::exists(path) ||
        ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), R_OK, AT_EACCESS) == 0)
        return QString();
    return path;
}

bool userMayWrite(const QString& dir)
{
    // Asked of the system rather than read from the mode bits, so groups,
    // ACLs and read-only mounts count. The superuser may write anywhere: run
    // by root, the files beside the program are the administrator's own.
    return ::access(QFile::encodeName(dir).constData(), W_OK) == 0;
}

SettingsFolders SettingsFolders::forCurrentUser(const QString& programDir)
{
    return chooseSettingsFolders(programDir, userMayWrite(programDir), QDir::homePath(),
                                 qEnvironmentVariable("XDG_CONFIG_HOME"));
}

QString SettingsFolders::folderToRead(const QString& name) const
{
    if (separate() && !holds(own, name) && holds(program, name))
        return program;
    return own;
}

bool SettingsFolders::prepareOwn(QString* error) const
{
    if (!separate() || QFileInfo(own).isDir())
        return true;
    if (const QString failed = makePrivateFolders(own); !failed.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1: the folder cannot be made").arg(failed);
        return false;
    }
    if (!QFileInfo(own).isDir()) {
        if (error)
            *error = QStringLiteral("%1: not a folder").arg(own);
        return false;
    }
    return true;
}

void readSettingsFiles(Settings& s, const SettingsFolders& folders)
{
    const QString configDir = folders.folderToRead(kConfigFileName);
    readConfigFile(s, configDir);
    if (!s.pub_ConfigReadOK)
        return;
    const QString screenDir = folders.folderToRead(kScreenFileName);
    if (screenDir != configDir)
        readScreenFile(s, screenDir);
}

QString makePrivateFolders(const QString& folder)
{
    QStringList missing;
    QString dir = QDir::cleanPath(folder);
    while (!QFileInfo::exists(dir) && !QFileInfo(dir).isSymLink()) {
        missing.prepend(dir);
        const QString parent = QFileInfo(dir).path();
        if (parent == dir)
            break;
        dir = parent;
    }
    for (const QString& d : missing)
        if (!QDir().mkdir(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return d;
    return {};
}

} // namespace zelpho
