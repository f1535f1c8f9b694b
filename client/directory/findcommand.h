#pragma once

#include "shared/settingsfolder.h"

#include <QString>

#include <chrono>
#include <cstdio>

// `zelpho --find TEXT`: the matches of every source, one per line,
// NAME<TAB>NUMBER<TAB>KIND<TAB>SOURCE, best first. Needs a QCoreApplication.
namespace zelpho::directory {

inline constexpr int kMaxFound = 20;

// Prints to `out` and, for each source that failed, one line to `err`.
// Exit status: 0 with a match, 1 without. Sources that have not answered
// within `limit` count as failed.
int runFind(const QString& text, const SettingsFolders& folders, std::FILE* out, std::FILE* err,
            std::chrono::milliseconds limit = std::chrono::milliseconds(8000));

// One field of an output line: tabs, line breaks and other control
// characters become blanks.
QString findField(const QString& text);

} // namespace zelpho::directory
