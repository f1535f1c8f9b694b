#pragma once

#include <QString>
#include <QStringList>

namespace zelpho {

struct ShellResult
{
    bool finished = false; // started and ended within the time limit
    int exitCode = -1;
};

// Runs one command line through /bin/sh and waits for it to end (at most
// `timeoutMs`, then it is killed). `pathFront` folders are put in front of
// PATH for the command only. Output goes nowhere.
ShellResult runShellLine(const QString& line, const QStringList& pathFront = {},
                         int timeoutMs = 30000);

} // namespace zelpho
