#pragma once

#include "client/remote/request.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

#include <sys/types.h>

// The local channel between a requesting process and the running client: an
// AF_UNIX socket in a folder only the user can enter, a lock that says which
// process is the client, and the peer's user id checked on both ends.
//
// Plain POSIX rather than Qt Network, like the Orbel connection: the
// requesting process stays small and starts fast.
namespace zelpho::remote {

struct ChannelPaths
{
    QByteArray folder;
    QByteArray socket; // <folder>/zelpho.sock
    QByteArray lock;   // <folder>/zelpho.lock
};

// $XDG_RUNTIME_DIR when it is a folder of the user's own that nobody else can
// enter; otherwise fallbackChannelFolder(cacheHome), made with mode 0700 (and
// cacheHome with it where missing) and checked: a folder, not a link, owned
// by `uid`, no access for others. Empty values mean "not set".
std::optional<ChannelPaths> channelPaths(const QByteArray& xdgRuntimeDir,
                                         const QByteArray& cacheHome, uid_t uid, QString* error);
// <cacheHome>/zelpho-<host name>.
QByteArray fallbackChannelFolder(const QByteArray& cacheHome);
// The same from the process's environment and user: cacheHome is
// $XDG_CACHE_HOME when absolute, else ~/.cache.
std::optional<ChannelPaths> channelPathsForThisUser(QString* error);

// Now on the system's monotonic clock, in milliseconds: the clock of the
// requests' deadlines, the same in every process of the machine.
qint64 monotonicMs();

// The lock that makes a process the client. Held until the descriptor is
// closed or the process ends in any way (flock: the kernel drops it on
// SIGKILL too). -1 when another process holds it (`*heldElsewhere`) or on an
// error.
int takeClientLock(const ChannelPaths& paths, bool* heldElsewhere, QString* error);
// True when a process holds the lock now (a client that runs or is starting).
bool clientLockHeld(const ChannelPaths& paths);

// Under the lock: removes what a killed client left and listens. A
// non-blocking, close-on-exec socket, or -1.
int listenOnChannel(const ChannelPaths& paths, QString* error);

// Sets O_NONBLOCK and FD_CLOEXEC (accept4 is not everywhere); false on failure.
bool setNonBlockingCloseOnExec(int fd);

// The user id of the process at the other end of a connected socket.
std::optional<uid_t> peerUid(int fd);

struct ForwardResult
{
    // Failed: nothing was sent and nothing will be. Unknown: the client took
    // the request and did not say what came of it.
    enum class Kind { Replied, NoClient, Failed, Unknown };
    Kind kind = Kind::Failed;
    Reply reply;   // Replied
    QString error; // Failed, Unknown: why
    // Failed because something other than a socket is at the socket's name:
    // no client can be reached there, whether one runs or not.
    bool blocked = false;
};

inline constexpr std::chrono::milliseconds kAnswerLimit{60000};

// Connects, sends `request` with a deadline `limit` from now and waits: the
// client takes the request by then or never acts on it (Failed); once taken,
// its reply comes within `answerLimit` (else Unknown). A full backlog is
// tried again until the deadline. NoClient when nothing listens on the
// socket; Failed at once when something other than a socket is in its place.
ForwardResult forwardRequest(const ChannelPaths& paths, const Request& request,
                             std::chrono::milliseconds limit,
                             std::chrono::milliseconds answerLimit = kAnswerLimit);

// The whole requesting side: forwards to the running client; with none,
// and unless `noStart`, starts `program` detached (no arguments, output to
// /dev/null, its own session) and forwards once it listens.
ForwardResult forwardOrStart(const ChannelPaths& paths, const Request& request,
                             const QByteArray& program, bool noStart,
                             std::chrono::milliseconds startLimit,
                             std::chrono::milliseconds replyLimit,
                             std::chrono::milliseconds answerLimit = kAnswerLimit);

// The path of the running program's own file.
QByteArray ownExecutable(const char* argv0);

} // namespace zelpho::remote
