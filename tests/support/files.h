#pragma once

// Whole files and small trees: writing, reading and comparing them.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

namespace zelpho::testing {

// Writes `bytes` as the whole file, making its folder first.
inline bool writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                         QFileDevice::ExeOther);
    return true;
}

// The whole file; "<missing>" when it cannot be read, so that a missing file
// never compares equal to an empty one.
inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every item below `root`, by relative path: "dir/" for folders, "link -> target"
// for links, otherwise the file's bytes with "[x]" in front when executable.
inline QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> items;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString rel = QDir(root).relativeFilePath(info.filePath());
        if (info.isSymLink())
            items[rel] = "link -> " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            items[rel + "/"] = "";
        else
            items[rel] = (info.isExecutable() ? QByteArray("[x]") : QByteArray()) +
                         fileBytes(info.filePath());
    }
    return items;
}

} // namespace zelpho::testing
