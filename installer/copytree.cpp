#include "installer/copytree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace zelpho::installer {
namespace {

bool isCopyable(const QFileInfo& item)
{
    return !item.isSymLink() && (item.isDir() || item.isFile());
}

// Depth-first copy of the folder `source` into the existing folder `target`.
bool copyFolderContents(const QString& source, const QString& target)
{
    const QFileInfoList items = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks,
        QDir::Name);
    for (const QFileInfo& item : items) {
        if (!isCopyable(item))
            continue;
        const QString to = QDir(target).filePath(item.fileName());
        if (item.isDir()) {
            if (!QDir().mkdir(to) || !copyFolderContents(item.filePath(), to))
                return false;
        } else if (!QFile::copy(item.filePath(), to)) {
            return false;
        }
    }
    return true;
}

// Removes a file, a link (not what it points to) or a folder tree.
bool removeItem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool itemExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Puts `staged` at `target`, keeping the old item until the new one is there.
bool moveIntoPlace(const QString& staged, const QString& target, const QString& folder,
                   const QString& name)
{
    QString aside;
    if (itemExists(target)) {
        QTemporaryDir holder(
            QDir(folder).filePath(QStringLiteral(".") + name + QStringLiteral(".old-XXXXXX")));
        if (!holder.isValid())
            return false;
        holder.setAutoRemove(false);
        aside = QDir(holder.path()).filePath(name);
        if (!QDir().rename(target, aside)) {
            QDir().rmdir(holder.path());
            return false;
        }
    }
    const bool placed = QDir().rename(staged, target);
    if (!aside.isEmpty()) {
        if (!placed)
            QDir().rename(aside, target);
        removeItem(QFileInfo(aside).path());
    }
    return placed;
}

} // namespace

bool CopyFileOrFolder(const QString& source, const QString& destinationFolder)
{
    const QFileInfo from(source);
    const QFileInfo folder(destinationFolder);
    if (!isCopyable(from) || !folder.isDir())
        return false;
    const QString name = from.fileName();
    const QString target = QDir(destinationFolder).filePath(name);

    // Stage inside the destination folder so the final rename stays on one
    // file system.
    QTemporaryDir stage(QDir(destinationFolder)
                            .filePath(QStringLiteral(".") + name + QStringLiteral(".new-XXXXXX")));
    if (!stage.isValid())
        return false;
    const QString staged = QDir(stage.path()).filePath(name);
    if (from.isDir()) {
        if (!QDir().mkdir(staged) || !copyFolderContents(source, staged))
            return false;
    } else if (!QFile::copy(source, staged)) {
        return false;
    }
    return moveIntoPlace(staged, target, destinationFolder, name);
}

} // namespace zelpho::installer
