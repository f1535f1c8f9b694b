#pragma once

#include "shared/settingsfolder.h"

#include <QString>

#include <chrono>
#include <cstdio>

// `zelpho --find TEXT`: the matches of every source, one per line,
// NAME<TAB>NUMBER<TAB>KIND<TAB>SOURCE, best first (SOURCE: every source that
// listed the number, the one that named it first, separated by commas). Needs a
// QCoreApplication.
namespace zelpho::directory {

inline constexpr int kMaxFound = 20;

// Exit statuses: every source answered, with a match or without; a source
// failed, did not answer within the limit or named what it could not give,
// so a missing match says nothing (the matches that came are printed).
inline constexpr int kFound = 0;
inline constexpr int kNotFound = 1;
inline constexpr int kSourceFailed = 3;

// Prints to `out` and, for each source that failed, one line to `err`.
// Sources that have not answered within `limit` count as failed.
int runFind(const QString& text, const SettingsFolders& folders, std::FILE* out, std::FILE* err,
            std::chrono::milliseconds limit = std::chrono::milliseconds(8000));

// One field of an output line: tabs, line breaks and other control
// characters become blanks; the controls that change the direction of text
// are shown as \uNNNN, as in everything else the program prints.
QString findField(const QString& text);

} // namespace zelpho::directory
