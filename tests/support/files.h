#pragma once

// Helpers shared by the installer's tests: building and reading small trees.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

namespace installertest {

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

inline QByteArray readFile(const QString& path)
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
                         readFile(info.filePath());
    }
    return items;
}

} // namespace installertest
