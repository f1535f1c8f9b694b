#include "shared/shell.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

namespace zelpho {

ShellResult runShellLine(const QString& line, const QStringList& pathFront, int timeoutMs)
{
    QProcess process;
    if (!pathFront.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QStringList path = pathFront;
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
