#pragma once

// Running programs from a test, and a stand-in program that writes down how
// it was called.

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace zelpho::testing {

struct ProcessRun
{
    int exitCode = -1; // -1: crashed, or still running at the deadline (then killed)
    QString out;
    QString err;
};

// Runs `program` to its end, for at most `timeoutMs`.
ProcessRun runProcess(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                      int timeoutMs = 10000);

// A shell script at `path` that appends each call's arguments to a log beside
// it and exits with `exitCode`; its folder goes first on PATH, in place of the
// real tool.
class RecordingTool
{
public:
    explicit RecordingTool(const QString& path, int exitCode = 0);
    bool ok() const { return m_ok; }
    QString logPath() const { return m_path + QStringLiteral(".log"); }
    // Each call's arguments, in the order of the calls; none when it never ran.
    QList<QStringList> calls() const;

private:
    QString m_path;
    bool m_ok = false;
};

// The arguments `defaults` receives for one service's shortcut registration.
QStringList defaultsRegistration(const QString& workflow, const QString& keyEquivalent);

} // namespace zelpho::testing
