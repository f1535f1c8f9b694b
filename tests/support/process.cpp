#include "process.h"

#include "files.h"

#include <QFile>
#include <QProcess>

namespace zelpho::testing {

ProcessRun runProcess(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    ProcessRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

RecordingTool::RecordingTool(const QString& path, int exitCode) : m_path(path)
{
    // One "ARG value" line per argument, "END" after each call; single quotes
    // keep the log's path whole in the shell.
    const QByteArray log = "'" + logPath().toUtf8().replace("'", "'\\''") + "'";
    const QByteArray script = "#!/bin/sh\n"
                              "for a in \"$@\"; do printf 'ARG %s\\n' \"$a\" >> " +
                              log + "; done\necho END >> " + log + "\nexit " +
                              QByteArray::number(exitCode) + "\n";
    m_ok = writeFile(path, script, true);
}

QList<QStringList> RecordingTool::calls() const
{
    QList<QStringList> calls;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    QStringList current;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        if (line == QLatin1String("END")) {
            calls << current;
            current.clear();
        } else {
            current << line.mid(4); // "ARG "
        }
    }
    return calls;
}

QStringList defaultsRegistration(const QString& workflow, const QString& keyEquivalent)
{
    return {"write",
            "pbs",
            "NSServicesStatus",
            "-dict-add",
            QStringLiteral("\"(null) - %1 - runWorkflowAsService\"").arg(workflow),
            QStringLiteral("{ \"key_equivalent\" =\"%1\"; }").arg(keyEquivalent)};
}

} // namespace zelpho::testing
