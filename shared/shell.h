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
// `timeoutMs`, then it is killed). The programs of the `pathFront` folders come
// before those on PATH, for the command only, whatever the folders' names
// (they are reached through links with plain names, since PATH splits at
// ':'); when that cannot be arranged the line is not run. Output goes
// nowhere.
ShellResult runShellLine(const QString& line, const QStringList& pathFront = {},
                         int timeoutMs = 30000);

} // namespace zelpho
