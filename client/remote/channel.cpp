#include "client/remote/channel.h"

#include <QByteArrayList>
#include <QDeadlineTimer>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#ifdef Q_OS_MACOS
#include <mach-o/dyld.h>
#endif

extern char** environ;

namespace zelpho::remote {
namespace {

QString errnoText(const char* what, int error)
{
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(what),
                                        QString::fromLocal8Bit(std::strerror(error)));
}

// A non-blocking, close-on-exec AF_UNIX stream socket.
int newSocket()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (!setNonBlockingCloseOnExec(fd)) {
        close(fd);
        return -1;
    }
#ifdef SO_NOSIGPIPE
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return fd;
}

bool socketAddress(const QByteArray& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof address->sun_path))
        return false;
    std::memcpy(address->sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// The folder must be ours alone: whoever else can enter it could take the
// socket's name or listen in its place.
bool ownPrivateFolder(const QByteArray& path, uid_t uid, bool followLink, QString* why)
{
    struct stat st
    {
    };
    const int rc = followLink ? stat(path.constData(), &st) : lstat(path.constData(), &st);
    if (rc != 0) {
        *why = errnoText(path.constData(), errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(QString::fromLocal8Bit(path));
        return false;
    }
    if (st.st_uid != uid) {
        *why = QStringLiteral("%1 belongs to another user").arg(QString::fromLocal8Bit(path));
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        *why = QStringLiteral("%1 is open to other users (mode %2)")
                   .arg(QString::fromLocal8Bit(path))
                   .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const qint64 left = deadline.remainingTime();
        const int rc = poll(&p, 1, left < 0 ? -1 : static_cast<int>(left));
        if (rc > 0)
            return true;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

bool sendAll(int fd, QByteArrayView bytes, const QDeadlineTimer& deadline)
{
#ifdef MSG_NOSIGNAL
    constexpr int kFlags = MSG_NOSIGNAL;
#else
    constexpr int kFlags = 0;
#endif
    while (!bytes.isEmpty()) {
        const ssize_t n = send(fd, bytes.data(), static_cast<size_t>(bytes.size()), kFlags);
        if (n > 0) {
            bytes = bytes.sliced(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

ForwardResult failed(const QString& why)
{
    ForwardResult r;
    r.kind = ForwardResult::Kind::Failed;
    r.error = why;
    return r;
}

// What a file of this type is called in a message.
QString kindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO (named pipe)");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISREG(mode))
        return QStringLiteral("a file");
    return QStringLiteral("something other than a socket");
}

ForwardResult unknown(const QString& why)
{
    ForwardResult r;
    r.kind = ForwardResult::Kind::Unknown;
    r.error = why;
    return r;
}

} // namespace

QByteArray fallbackChannelFolder(const QByteArray& cacheHome)
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    QByteArray name;
    for (const char* c = host; *c && name.size() < 32; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.')
            name += *c;
    // The host's name keeps apart the clients of one home folder shared by
    // several machines.
    return cacheHome + "/zelpho-" + (name.isEmpty() ? QByteArray("localhost") : name);
}

std::optional<ChannelPaths> channelPaths(const QByteArray& xdgRuntimeDir,
                                         const QByteArray& cacheHome, uid_t uid, QString* error)
{
    QByteArray folder;
    QString why;
    // The session's runtime folder is made for exactly this; it may be a link
    // the system set up, so it is followed.
    if (xdgRuntimeDir.startsWith('/') && ownPrivateFolder(xdgRuntimeDir, uid, true, &why)) {
        folder = xdgRuntimeDir;
    } else {
        // Without one (su, some remote sessions), a folder in the user's own
        // cache: nobody else can make or take its name, as anyone could in a
        // shared temporary folder.
        if (!cacheHome.startsWith('/')) {
            if (error)
                *error = QStringLiteral("neither $XDG_RUNTIME_DIR nor a home folder is usable");
            return std::nullopt;
        }
        // Made where missing, owner-only as the base directory rules ask.
        QByteArray made;
        for (const QByteArray& part : cacheHome.split('/')) {
            if (part.isEmpty())
                continue;
            made += '/' + part;
            if (mkdir(made.constData(), 0700) != 0 && errno != EEXIST) {
                if (error)
                    *error = errnoText(made.constData(), errno);
                return std::nullopt;
            }
        }
        folder = fallbackChannelFolder(cacheHome);
        if (mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = errnoText(folder.constData(), errno);
            return std::nullopt;
        }
        // A folder of our own that only lost its mode (a careless chmod) is
        // mended; one that others could write into is not trusted.
        struct stat st
        {
        };
        if (lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
            (st.st_mode & 022) == 0 && (st.st_mode & 077) != 0)
            chmod(folder.constData(), 0700);
        if (!ownPrivateFolder(folder, uid, false, &why)) {
            if (error)
                *error = why;
            return std::nullopt;
        }
    }
    ChannelPaths paths{folder, folder + "/zelpho.sock", folder + "/zelpho.lock"};
    sockaddr_un probe{};
    if (!socketAddress(paths.socket, &probe)) {
        if (error)
            *error = QStringLiteral("the socket path %1 is too long")
                         .arg(QString::fromLocal8Bit(paths.socket));
        return std::nullopt;
    }
    return paths;
}

std::optional<ChannelPaths> channelPathsForThisUser(QString* error)
{
    QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (!cache.startsWith('/')) {
        QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/')) {
            if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
                home = pw->pw_dir;
        }
        cache = home.startsWith('/') ? home + "/.cache" : QByteArray();
    }
    return channelPaths(qgetenv("XDG_RUNTIME_DIR"), cache, getuid(), error);
}

qint64 monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int takeClientLock(const ChannelPaths& paths, bool* heldElsewhere, QString* error)
{
    *heldElsewhere = false;
    const int fd = open(paths.lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = errnoText(paths.lock.constData(), errno);
        return -1;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            *heldElsewhere = true;
        else if (error)
            *error = errnoText(paths.lock.constData(), errno);
        close(fd);
        return -1;
    }
    return fd;
}

bool clientLockHeld(const ChannelPaths& paths)
{
    bool held = false;
    const int fd = takeClientLock(paths, &held, nullptr);
    if (fd >= 0)
        close(fd); // released at once: we only looked
    return held;
}

int listenOnChannel(const ChannelPaths& paths, QString* error)
{
    sockaddr_un address{};
    if (!socketAddress(paths.socket, &address))
        return -1;
    // Only the lock holder gets here, so whatever lies at the name is left
    // from a client that ended without cleaning up.
    unlink(paths.socket.constData());
    const int fd = newSocket();
    if (fd < 0) {
        if (error)
            *error = errnoText("socket", errno);
        return -1;
    }
    // The socket file gets its mode at bind time; owner-only from the start
    // (the folder already keeps others out).
    const mode_t old = umask(077);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindErrno = errno;
    umask(old);
    if (bound != 0 || listen(fd, SOMAXCONN) != 0) {
        if (error)
            *error = errnoText(paths.socket.constData(), bound != 0 ? bindErrno : errno);
        close(fd);
        return -1;
    }
    return fd;
}

bool setNonBlockingCloseOnExec(int fd)
{
    const int fl = fcntl(fd, F_GETFL);
    const int fdfl = fcntl(fd, F_GETFD);
    return fl >= 0 && fdfl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 &&
           fcntl(fd, F_SETFD, fdfl | FD_CLOEXEC) == 0;
}

std::optional<uid_t> peerUid(int fd)
{
#if defined(SO_PEERCRED) && defined(Q_OS_LINUX)
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return std::nullopt;
    return cred.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (getpeereid(fd, &uid, &gid) != 0)
        return std::nullopt;
    return uid;
#endif
}

ForwardResult forwardRequest(const ChannelPaths& paths, const Request& request,
                             std::chrono::milliseconds limit, std::chrono::milliseconds answerLimit)
{
    // The client must take the request by this point on the shared clock, or
    // it never acts on it.
    Request timed = request;
    timed.deadline = monotonicMs() + limit.count();
    const QByteArray line = encodeRequest(timed);
    if (line.isEmpty())
        return failed(QStringLiteral("the request is too long"));
    sockaddr_un address{};
    if (!socketAddress(paths.socket, &address))
        return failed(QStringLiteral("the socket path is too long"));
    int fd = -1;
    struct Closer
    {
        int* fd;
        ~Closer()
        {
            if (*fd >= 0)
                close(*fd);
        }
    } closer{&fd};
    const QString notTaken = QStringLiteral("the running client did not take the request within "
                                            "%1 s")
                                 .arg(limit.count() / 1000.0);

    for (;;) {
        fd = newSocket();
        if (fd < 0)
            return failed(errnoText("socket", errno));
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        const int e = errno;
        if (e == ENOENT || e == ECONNREFUSED) {
            // Something else in the socket's place: no client will ever
            // listen there until it is gone, so waiting is no use.
            struct stat st
            {
            };
            if (lstat(paths.socket.constData(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
                ForwardResult r =
                    failed(QStringLiteral("%1 is %2, not the client's socket: "
                                          "remove it, then start Zelpho again")
                               .arg(QString::fromLocal8Bit(paths.socket), kindOfFile(st.st_mode)));
                r.blocked = true;
                return r;
            }
            ForwardResult r;
            r.kind = ForwardResult::Kind::NoClient;
            return r;
        }
        if (e != EAGAIN && e != EINPROGRESS)
            return failed(errnoText(paths.socket.constData(), e));
        // A full backlog: the client is busy with others. Wait our turn.
        close(fd);
        fd = -1;
        if (monotonicMs() >= timed.deadline)
            return failed(notTaken);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::optional<uid_t> uid = peerUid(fd);
    if (!uid || *uid != getuid())
        return failed(QStringLiteral("the process at %1 belongs to another user")
                          .arg(QString::fromLocal8Bit(paths.socket)));
    if (!sendAll(fd, line, QDeadlineTimer(limit)))
        return failed(notTaken);

    // Lines from the client: "taken" (when it acts), then the reply.
    QByteArray received;
    bool taken = false;
    bool lastLook = false;
    QDeadlineTimer answerBy;
    char buffer[1024];
    for (;;) {
        for (qsizetype lf; (lf = received.indexOf('\n')) >= 0;) {
            const QByteArray got = received.left(lf);
            received.remove(0, lf + 1);
            if (!taken && got == kTakenLine) {
                taken = true;
                answerBy = QDeadlineTimer(answerLimit);
                continue;
            }
            ForwardResult r;
            if (!parseReply(got, &r.reply))
                return failed(QStringLiteral("the running client's answer is not readable"));
            r.kind = ForwardResult::Kind::Replied;
            return r;
        }
        if (received.size() >= kMaxReplyLine)
            return failed(QStringLiteral("the running client's answer is not readable"));
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            received.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (taken) {
                if (!waitFor(fd, POLLIN, answerBy))
                    return unknown(QStringLiteral("the running client took the request but gave "
                                                  "no answer within %1 s")
                                       .arg(answerLimit.count() / 1000.0));
                continue;
            }
            // Not taken yet. Once the deadline has passed on the clock the
            // client reads too, one more look: a "taken" sent before then is
            // here by now, and after it the client never acts.
            if (lastLook)
                return failed(notTaken);
            const qint64 left = timed.deadline - monotonicMs();
            if (left <= 0 || !waitFor(fd, POLLIN, QDeadlineTimer(left + 1))) {
                while (monotonicMs() < timed.deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lastLook = true;
            }
            continue;
        }
        if (taken)
            return unknown(QStringLiteral("the running client took the request and then closed "
                                          "the connection without an answer"));
        return failed(QStringLiteral("the running client closed the connection without an "
                                     "answer"));
    }
}

ForwardResult forwardOrStart(const ChannelPaths& paths, const Request& request,
                             const QByteArray& program, bool noStart,
                             std::chrono::milliseconds startLimit,
                             std::chrono::milliseconds replyLimit,
                             std::chrono::milliseconds answerLimit)
{
    ForwardResult first = forwardRequest(paths, request, replyLimit, answerLimit);
    if (first.kind != ForwardResult::Kind::NoClient)
        return first;
    // Nothing listens. A process holding the lock is a client between its
    // lock and its listen: wait for it. Otherwise start one.
    pid_t child = -1;
    if (!clientLockHeld(paths)) {
        if (noStart)
            return first;
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        // Its output goes nowhere: a caller reading ours until the end, as
        // `$(zelpho --dial …)` does, must not wait for the client to quit.
        for (int fd : {0, 1, 2})
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
#ifdef POSIX_SPAWN_SETSID
        // Its own session: a Ctrl+C meant for the requesting command does
        // not end the client.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
#endif
        char* argv[] = {const_cast<char*>(program.constData()), nullptr};
        const int rc = posix_spawn(&child, program.constData(), &actions, &attr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0)
            return failed(QStringLiteral("could not start %1: %2")
                              .arg(QString::fromLocal8Bit(program),
                                   QString::fromLocal8Bit(std::strerror(rc))));
    }
    const QDeadlineTimer deadline(startLimit);
    for (;;) {
        ForwardResult r = forwardRequest(paths, request, replyLimit, answerLimit);
        if (r.kind != ForwardResult::Kind::NoClient)
            return r;
        int status = 0;
        if (child > 0 && waitpid(child, &status, WNOHANG) == child && !clientLockHeld(paths))
            return failed(QStringLiteral("the client ended before it took requests"));
        if (deadline.hasExpired())
            return failed(QStringLiteral("no client took requests within %1 s")
                              .arg(startLimit.count() / 1000.0));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

QByteArray ownExecutable(const char* argv0)
{
#if defined(Q_OS_LINUX)
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0)
        return QByteArray(buffer, n);
#elif defined(Q_OS_MACOS)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) == 0)
        return QByteArray(buffer);
#endif
    return QByteArray(argv0);
}

} // namespace zelpho::remote
