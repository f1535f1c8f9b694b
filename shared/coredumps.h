#pragma once

namespace zelpho {

// Turns core dumps off for this process, before any password is read: a core
// file would hold the settings in the clear. On Linux the process is also
// made non-dumpable, which keeps other processes of the same user from
// reading its memory through /proc and ptrace. Called first thing in main().
void disableCoreDumps();

} // namespace zelpho
