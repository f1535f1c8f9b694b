#pragma once

namespace zelpho {

// Turns core dumps off for this process, before any password is read: a core
// file would hold the settings in the clear. On Linux the process is also
// made non-dumpable, which keeps other processes of the same user from
// reading its memory through /proc and ptrace. Called first thing in main().
void disableCoreDumps();

// For as long as a desktop portal serves this process: the portal names its
// caller by opening /proc/PID/root, which a non-dumpable process keeps closed
// even to its own user, and it refuses every request of a caller it cannot
// name. Core dumps stay off (the limit set above is 0 for good); the same
// user's ptrace and /proc reads are allowed again until `allow` is false.
// Returns whether they were allowed before. Does nothing outside Linux
// (and returns true there).
bool allowInspectionBySameUser(bool allow);

} // namespace zelpho
