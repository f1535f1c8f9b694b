#include "shared/shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <optional>

namespace zelpho {
namespace {

// PATH cannot name every folder: it is split at each ':', so a folder "a:b"
// would put "a" and "b" there, and an empty piece (a name ending in ':') means
// the current folder. Each folder is therefore reached through a link with a
// plain name in a private temporary folder, which lives as long as `links`.
bool linkFolders(const QStringList& folders, QTemporaryDir* links, QStringList* path)
{
    if (!links->isValid() || links->path().contains(QDir::listSeparator()))
        return false;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString link = links->filePath(QString::number(i));
        if (!QFile::link(QFileInfo(folders[i]).absoluteFilePath(), link))
            return false;
        path->append(link);
    }
    return true;
}

QString linkFolderTemplate()
{
    const QString temp = QDir::tempPath();
    const QString base = temp.contains(QDir::listSeparator()) ? QStringLiteral("/tmp") : temp;
    return base + QStringLiteral("/zelpho-path-XXXXXX");
}

} // namespace

ShellResult runShellLine(const QString& line, const QStringList& pathFront, int timeoutMs)
{
    QProcess process;
    std::optional<QTemporaryDir> links;
    if (!pathFront.isEmpty()) {
        links.emplace(linkFolderTemplate());
        QStringList path;
        // Without the links the line would find another program of the same
        // name, or none: it is not run at all then.
        if (!linkFolders(pathFront, &*links, &path))
            return {};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString old = env.value(QStringLiteral("PATH"));
        if (!old.isEmpty())
            path.append(old);
        env.insert(QStringLiteral("PATH"), path.join(QDir::listSeparator()));
        process.setProcessEnvironment(env);
    }
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    ShellResult result;
    if (!process.waitForStarted(timeoutMs))
        return result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    return result;
}

} // namespace zelpho
