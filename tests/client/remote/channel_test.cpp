// The local channel on real sockets: where it lives, who may use it, the lock
// that picks the client, and a server end that bad peers cannot block.
#include "client/remote/channel.h"
#include "client/remote/requestserver.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelpho::remote;
using namespace std::chrono_literals;

namespace {

mode_t modeOf(const QByteArray& path)
{
    struct stat st
    {
    };
    lstat(path.constData(), &st);
    return st.st_mode & 0777;
}

// The channel in a folder of the test's own, private as a runtime folder is.
ChannelPaths privateChannel(const QTemporaryDir& dir)
{
    const QByteArray d = QFile::encodeName(dir.path());
    chmod(d.constData(), 0700);
    return *channelPaths(d, {}, getuid(), nullptr);
}

// A raw client for the bad peers: connected, blocking.
int rawConnect(const QByteArray& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until the server closes (or 5 s): what it sent. The event loop runs
// meanwhile when the server is ours.
QByteArray readToEnd(int fd, bool serveEvents = true)
{
    QByteArray got;
    const int fl = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    QDeadlineTimer deadline(5000);
    char b[256];
    while (!deadline.hasExpired()) {
        const ssize_t n = recv(fd, b, sizeof b, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN))
            break;
        if (n > 0)
            got.append(b, n);
        else if (serveEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        else
            usleep(20000);
    }
    return got;
}

// A request from a thread (it blocks), served by this event loop meanwhile.
ForwardResult askWhileServing(const ChannelPaths& paths, const Request& r,
                              std::chrono::milliseconds limit)
{
    std::atomic<bool> done = false;
    ForwardResult result;
    std::thread t([&] {
        result = forwardRequest(paths, r, limit);
        done = true;
    });
    QDeadlineTimer deadline(limit + 5s);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t.join();
    return result;
}

} // namespace

class ChannelTest : public QObject
{
    Q_OBJECT

private slots:
    void runtimeFolderOfTheUser()
    {
        QTemporaryDir xdg;
        QTemporaryDir home;
        const QByteArray x = QFile::encodeName(xdg.path());
        // A cache folder that does not exist yet: made, owner-only.
        const QByteArray cache = QFile::encodeName(home.path()) + "/.cache";
        chmod(x.constData(), 0700);
        QString error;
        auto paths = channelPaths(x, cache, getuid(), &error);
        QVERIFY2(paths, qPrintable(error));
        QCOMPARE(paths->socket, x + "/zelpho.sock");
        QCOMPARE(paths->lock, x + "/zelpho.lock");

        // A runtime folder others can enter is not used: a folder of our own
        // in the user's cache is.
        chmod(x.constData(), 0755);
        paths = channelPaths(x, cache, getuid(), &error);
        QVERIFY2(paths, qPrintable(error));
        const QByteArray own = fallbackChannelFolder(cache);
        QVERIFY(own.startsWith(cache + "/zelpho-"));
        QCOMPARE(paths->folder, own);
        QCOMPARE(modeOf(cache), mode_t(0700));
        QCOMPARE(modeOf(own), mode_t(0700));
        // No runtime folder at all, or a relative one: the same.
        QCOMPARE(channelPaths({}, cache, getuid(), &error)->folder, own);
        QCOMPARE(channelPaths("run/user", cache, getuid(), &error)->folder, own);
        // Our own folder that only lost its mode is mended...
        chmod(own.constData(), 0750);
        QVERIFY(channelPaths({}, cache, getuid(), &error));
        QCOMPARE(modeOf(own), mode_t(0700));
        // ...one that others may write into is refused.
        chmod(own.constData(), 0777);
        QVERIFY(!channelPaths({}, cache, getuid(), &error));
        QVERIFY2(error.contains("open to other users"), qPrintable(error));
        // Neither a runtime folder nor a home: no channel, and the reason.
        QVERIFY(!channelPaths({}, {}, getuid(), &error));
        QVERIFY2(error.contains("home folder"), qPrintable(error));
    }

    void aNameTakenByOthersIsRefused()
    {
        QTemporaryDir tmp;
        const QByteArray t = QFile::encodeName(tmp.path());
        const QByteArray own = fallbackChannelFolder(t);
        QString error;
        // A link at the name, even to a good folder.
        QTemporaryDir target;
        chmod(QFile::encodeName(target.path()).constData(), 0700);
        QVERIFY(symlink(QFile::encodeName(target.path()).constData(), own.constData()) == 0);
        QVERIFY(!channelPaths({}, t, getuid(), &error));
        QVERIFY2(error.contains("not a folder"), qPrintable(error));
        unlink(own.constData());
        // A file.
        close(open(own.constData(), O_CREAT | O_WRONLY, 0600));
        QVERIFY(!channelPaths({}, t, getuid(), &error));
        unlink(own.constData());
        // Another user's folder (only root can make one to test with).
        if (getuid() == 0) {
            QVERIFY(mkdir(own.constData(), 0700) == 0);
            QVERIFY(chown(own.constData(), 54321, 54321) == 0);
            QVERIFY(!channelPaths({}, t, getuid(), &error));
            QVERIFY2(error.contains("another user"), qPrintable(error));
        }
        // A name longer than a socket address holds.
        QVERIFY(!channelPaths({}, t + "/" + QByteArray(120, 'x'), getuid(), &error));
    }

    void oneLockHolderAndNothingLeftAfterSigkill()
    {
        QTemporaryDir dir;
        const ChannelPaths paths = privateChannel(dir);
        bool held = false;
        // A link at the lock's name is refused, and what it names is not made.
        const QString elsewhere = dir.filePath("elsewhere");
        QVERIFY(symlink(QFile::encodeName(elsewhere).constData(), paths.lock.constData()) == 0);
        QVERIFY(takeClientLock(paths, &held, nullptr) < 0);
        QVERIFY(!QFileInfo::exists(elsewhere));
        unlink(paths.lock.constData());

        const int lock = takeClientLock(paths, &held, nullptr);
        QVERIFY(lock >= 0);
        QVERIFY(!held);
        QVERIFY(takeClientLock(paths, &held, nullptr) < 0);
        QVERIFY(held);
        QVERIFY(clientLockHeld(paths));
        close(lock);
        QVERIFY(!clientLockHeld(paths));

        // A client killed with SIGKILL: lock gone with it, its socket file stays
        // behind and confuses nobody.
        int ready[2];
        QVERIFY(pipe(ready) == 0);
        const pid_t child = fork();
        if (child == 0) {
            bool h = false;
            takeClientLock(paths, &h, nullptr);
            listenOnChannel(paths, nullptr);
            (void)!write(ready[1], "x", 1);
            pause();
            _exit(0);
        }
        char c;
        QCOMPARE(read(ready[0], &c, 1), ssize_t(1));
        QVERIFY(clientLockHeld(paths));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        QVERIFY(!clientLockHeld(paths));
        QVERIFY(QFileInfo::exists(QFile::decodeName(paths.socket)));
        QCOMPARE(forwardRequest(paths, {}, 1s).kind, ForwardResult::Kind::NoClient);
        const int again = takeClientLock(paths, &held, nullptr);
        QVERIFY(again >= 0);
        const int fd = listenOnChannel(paths, nullptr);
        QVERIFY(fd >= 0);
        QCOMPARE(modeOf(paths.socket) & 077, mode_t(0));
        close(fd);
        close(again);
        close(ready[0]);
        close(ready[1]);

        // A started client that ends before it takes requests is noticed at
        // once, not when the wait for a client runs out.
        QElapsedTimer clock;
        clock.start();
        const ForwardResult ended = forwardOrStart(paths, {}, "/bin/true", false, 10s, 1s);
        QCOMPARE(ended.kind, ForwardResult::Kind::Failed);
        QVERIFY2(ended.error.contains("ended before it took requests"), qPrintable(ended.error));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void requestsAndBadPeers()
    {
        QTemporaryDir dir;
        const ChannelPaths paths = privateChannel(dir);
        bool held = false;
        const int lock = takeClientLock(paths, &held, nullptr);
        QList<Request> handled;
        RequestServer server(
            listenOnChannel(paths, nullptr),
            [&](const Request& r) {
                handled << r;
                return r.kind == Request::Kind::Answer ? Reply{Status::NotSent, "busy"}
                                                       : Reply{Status::Sent, {}};
            },
            nullptr, 300ms);
        server.start();

        auto ask = [&](const Request& r) { return askWhileServing(paths, r, 5s); };
        ForwardResult r = ask({Request::Kind::Dial, "030 1234"});
        QCOMPARE(r.kind, ForwardResult::Kind::Replied);
        QCOMPARE(r.reply.status, Status::Sent);
        r = ask({Request::Kind::Answer, {}});
        QCOMPARE(r.reply, (Reply{Status::NotSent, "busy"}));
        QCOMPARE(handled.size(), 2);
        QCOMPARE(handled[0].text, QString("030 1234"));

        // Garbage gets a refusal and changes nothing.
        int fd = rawConnect(paths.socket);
        QVERIFY(fd >= 0);
        (void)!write(fd, "rm -rf /\n", 9);
        QVERIFY(readToEnd(fd).startsWith("2 "));
        QTRY_COMPARE(server.openConnections(), 0);
        close(fd);

        // Silent peers, half a request, 10 MB without a line break, and more
        // peers than the server keeps: all dropped within the deadline, with
        // a real request served meanwhile.
        QList<int> silent;
        for (int i = 0; i < RequestServer::kMaxConnections + 4; ++i)
            silent << rawConnect(paths.socket);
        (void)!write(silent[0], "zelpho1 di", 10);
        const int flood = rawConnect(paths.socket);
        std::atomic<bool> flooded = false;
        std::thread flooder([flood, &flooded] {
            const QByteArray chunk(64 * 1024, 'A');
            for (int i = 0; i < 160; ++i)
                if (send(flood, chunk.constData(), chunk.size(), MSG_NOSIGNAL) <= 0)
                    break;
            flooded = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(server.openConnections() > 0, 2000);
        int most = 0;
        QDeadlineTimer deadline(3000);
        while ((!flooded || server.openConnections() > 0) && !deadline.hasExpired()) {
            most = std::max(most, server.openConnections());
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QVERIFY(flooded);
        QCOMPARE(server.openConnections(), 0);
        QVERIFY(most <= RequestServer::kMaxConnections);
        flooder.join();
        for (int s : silent)
            close(s);
        close(flood);
        QCOMPARE(handled.size(), 2);
        QElapsedTimer clock;
        clock.start();
        r = ask({Request::Kind::HangUp, {}});
        QCOMPARE(r.reply.status, Status::Sent);
        QVERIFY2(clock.elapsed() < 1000, "served at once after the bad peers");
        QCOMPARE(handled.size(), 3);
        close(lock);
    }

    // A requester that gave up finds that nothing was done, however late the
    // client comes to its request (a client stopped, or busy); one that is
    // still waiting gets the answer however long the action takes.
    void aRequesterThatGaveUpIsNeverServed()
    {
        QTemporaryDir dir;
        const ChannelPaths paths = privateChannel(dir);
        int handled = 0;
        int actionMs = 0;
        RequestServer server(listenOnChannel(paths, nullptr), [&](const Request&) {
            ++handled;
            QThread::msleep(static_cast<unsigned long>(actionMs));
            return Reply{Status::Sent, {}};
        });
        server.start();

        // The client does not run its event loop while the requester waits.
        const ForwardResult late = forwardRequest(paths, {Request::Kind::HangUp, {}}, 300ms);
        QCOMPARE(late.kind, ForwardResult::Kind::Failed);
        QVERIFY2(late.error.contains("did not take"), qPrintable(late.error));
        // A requester without a deadline that closed its end before the
        // client came to it.
        const int gone = rawConnect(paths.socket);
        QVERIFY(gone >= 0);
        (void)!write(gone, "zelpho1 answer\n", 15);
        close(gone);
        QTest::qWait(500);
        QCOMPARE(handled, 0);
        QTRY_COMPARE(server.openConnections(), 0);

        // An action longer than the time to take the request: answered.
        actionMs = 800;
        const ForwardResult slow = askWhileServing(paths, {Request::Kind::HangUp, {}}, 300ms);
        QCOMPARE(slow.kind, ForwardResult::Kind::Replied);
        QCOMPARE(slow.reply.status, Status::Sent);
        QCOMPARE(handled, 1);
    }

    // At the limit a new connection waits in the queue rather than being
    // closed, and one that finds the queue full tries again until its
    // deadline: the user's request is served once the silent ones time out.
    void requestsWaitForAPlace()
    {
        QTemporaryDir dir;
        const ChannelPaths paths = privateChannel(dir);
        int handled = 0;
        auto handler = [&](const Request&) {
            ++handled;
            return Reply{Status::Sent, {}};
        };
        {
            RequestServer server(listenOnChannel(paths, nullptr), handler, nullptr, 300ms);
            server.start();
            QList<int> silent;
            for (int i = 0; i < RequestServer::kMaxConnections; ++i)
                silent << rawConnect(paths.socket);
            QTRY_COMPARE(server.openConnections(), RequestServer::kMaxConnections);
            const ForwardResult r = askWhileServing(paths, {Request::Kind::Answer, {}}, 3s);
            QCOMPARE(r.kind, ForwardResult::Kind::Replied);
            QCOMPARE(handled, 1);
            for (int s : silent)
                close(s);
        }

        // A queue that is full for a while: connect() says EAGAIN.
        QTemporaryDir small;
        const ChannelPaths tight = privateChannel(small);
        const int listenFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, tight.socket.constData(), static_cast<size_t>(tight.socket.size()));
        QVERIFY(bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
        QVERIFY(listen(listenFd, 1) == 0);
        QVERIFY(setNonBlockingCloseOnExec(listenFd));
        QList<int> fillers;
        for (int i = 0; i < 64; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            setNonBlockingCloseOnExec(fd);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                close(fd);
                break;
            }
            fillers << fd;
        }
        QVERIFY(fillers.size() < 64);
        std::atomic<bool> done = false;
        ForwardResult result;
        std::thread requester([&] {
            result = forwardRequest(tight, {Request::Kind::HangUp, {}}, 4s);
            done = true;
        });
        QTest::qWait(300);
        QVERIFY2(!done, qPrintable(result.error));
        RequestServer server(listenFd, handler, nullptr, 300ms);
        server.start();
        QDeadlineTimer deadline(6000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        requester.join();
        QCOMPARE(result.kind, ForwardResult::Kind::Replied);
        QCOMPARE(handled, 2);
        for (int fd : fillers)
            close(fd);
    }

    // Something that is not a socket in the socket's place: a requester
    // fails at once and says what is in the way, also while a client holds
    // the lock; the client cannot listen where a folder is and says why.
    void somethingElseInTheSocketsPlace()
    {
        const struct
        {
            const char* what;
            std::function<int(const QByteArray&)> make;
            const char* named;
        } cases[] = {
            {"folder", [](const QByteArray& p) { return mkdir(p.constData(), 0700); },
             "is a folder"},
            {"FIFO", [](const QByteArray& p) { return mkfifo(p.constData(), 0600); },
             "is a FIFO (named pipe)"},
            {"file",
             [](const QByteArray& p) {
                 const int fd = open(p.constData(), O_CREAT | O_WRONLY, 0600);
                 return fd < 0 ? -1 : close(fd);
             },
             "is a file"},
            {"dangling link",
             [](const QByteArray& p) { return symlink("no-such-socket", p.constData()); },
             "is a symbolic link"},
        };
        for (const auto& c : cases) {
            QTemporaryDir dir;
            const ChannelPaths paths = privateChannel(dir);
            QVERIFY2(c.make(paths.socket) == 0, c.what);
            for (const bool clientRuns : {false, true}) {
                bool held = false;
                const int lock = clientRuns ? takeClientLock(paths, &held, nullptr) : -1;
                QVERIFY(!clientRuns || lock >= 0);
                QElapsedTimer clock;
                clock.start();
                const ForwardResult r =
                    forwardOrStart(paths, {Request::Kind::Answer, {}}, {}, true, 3s, 1s);
                QVERIFY2(r.kind == ForwardResult::Kind::Failed && r.blocked, c.what);
                QVERIFY2(r.error.contains(c.named), qPrintable(r.error));
                QVERIFY2(clock.elapsed() < 1000, "at once, not after the start limit");
                if (lock >= 0)
                    close(lock);
            }
            if (QByteArrayView(c.what) == "folder") {
                QString error;
                QCOMPARE(listenOnChannel(paths, &error), -1);
                QVERIFY(!error.isEmpty());
            }
        }
    }

    // The client acts only while its requester still waits: one whose
    // deadline has passed is told that nothing was done even though it is
    // still connected and would read the answer.
    void aRequestPastItsDeadlineIsNotActedOn()
    {
        QTemporaryDir dir;
        const ChannelPaths paths = privateChannel(dir);
        int handled = 0;
        RequestServer server(listenOnChannel(paths, nullptr), [&](const Request&) {
            ++handled;
            return Reply{Status::Sent, {}};
        });
        server.start();
        const struct
        {
            const char* what;
            qint64 untilFromNow; // ms
            int waitMs;          // before the client's event loop runs again
            bool acted;
        } cases[] = {
            {"deadline long past", -60000, 0, false},
            {"deadline just past", -1, 0, false},
            {"deadline passes while the client is busy", 200, 500, false},
            {"deadline ahead", 10000, 0, true},
        };
        for (const auto& c : cases) {
            const int fd = rawConnect(paths.socket);
            QVERIFY(fd >= 0);
            const QByteArray line =
                "zelpho1 hangup until=" + QByteArray::number(monotonicMs() + c.untilFromNow) + "\n";
            QCOMPARE(write(fd, line.constData(), static_cast<size_t>(line.size())),
                     ssize_t(line.size()));
            if (c.waitMs > 0)
                QThread::msleep(static_cast<unsigned long>(c.waitMs));
            const int before = handled;
            // Still connected while the client answers: readToEnd reads
            // until the client closes, the requester's end stays open.
            const QByteArray got = readToEnd(fd);
            close(fd);
            QVERIFY2(got.startsWith("zelpho1 taken\n"), c.what);
            QCOMPARE(handled - before, c.acted ? 1 : 0);
            const QByteArray reply = got.mid(int(kTakenLine.size()) + 1);
            QVERIFY2(reply.startsWith(c.acted ? "0 " : "1 "),
                     (QByteArray(c.what) + ": " + reply).constData());
        }
    }

    // How a requester ends with a client that takes its request and then
    // does not answer: status unknown (a line may have left), never "nothing
    // was sent"; without "taken" it knows nothing was sent.
    void whatARequesterLearnsFromAClientThatGoesQuiet()
    {
        const struct
        {
            const char* what;
            QByteArray sends; // after reading the request
            bool thenHolds;   // keeps the connection open, saying nothing more
            ForwardResult::Kind kind;
            const char* says;
        } cases[] = {
            {"taken, then closed", "zelpho1 taken\n", false, ForwardResult::Kind::Unknown,
             "closed the connection"},
            {"taken, then silent", "zelpho1 taken\n", true, ForwardResult::Kind::Unknown,
             "no answer within"},
            {"closed before taking", "", false, ForwardResult::Kind::Failed, "without an answer"},
            {"taken and answered", "zelpho1 taken\n0 \n", false, ForwardResult::Kind::Replied, ""},
        };
        for (const auto& c : cases) {
            QTemporaryDir dir;
            const ChannelPaths paths = privateChannel(dir);
            const int listenFd = listenOnChannel(paths, nullptr);
            QVERIFY(listenFd >= 0);
            std::atomic<bool> release = false;
            std::thread fake([&] {
                pollfd p{listenFd, POLLIN, 0};
                if (poll(&p, 1, 5000) != 1)
                    return;
                const int fd = accept(listenFd, nullptr, nullptr);
                if (fd < 0)
                    return;
                // The whole request line, then the scripted answer.
                QByteArray got;
                char b[256];
                for (QDeadlineTimer by(5000); !got.contains('\n') && !by.hasExpired();) {
                    pollfd q{fd, POLLIN, 0};
                    if (poll(&q, 1, 100) == 1) {
                        const ssize_t n = recv(fd, b, sizeof b, 0);
                        if (n <= 0)
                            break;
                        got.append(b, n);
                    }
                }
                if (!c.sends.isEmpty())
                    (void)!send(fd, c.sends.constData(), static_cast<size_t>(c.sends.size()),
                                MSG_NOSIGNAL);
                for (QDeadlineTimer by(5000); c.thenHolds && !release && !by.hasExpired();)
                    usleep(10000);
                close(fd);
            });
            QElapsedTimer clock;
            clock.start();
            const ForwardResult r = forwardRequest(paths, {Request::Kind::Answer, {}}, 3s, 300ms);
            const qint64 took = clock.elapsed();
            release = true;
            fake.join();
            close(listenFd);
            QVERIFY2(r.kind == c.kind, qPrintable(QString("%1: %2").arg(c.what, r.error)));
            QVERIFY2(r.error.contains(c.says), qPrintable(r.error));
            // Bounded by the answer's limit once taken (0.3 s, slack for a
            // loaded machine), not by the time to take it (3 s).
            QVERIFY2(took < 2500, qPrintable(QString::number(took)));
        }
    }

    void anotherUserIsNotServed()
    {
        if (getuid() != 0)
            QSKIP("needs root to act as another user");
        // A socket others could reach (the folder would stop them first):
        // the server's own check of the peer's user turns them away.
        QTemporaryDir dir;
        const QByteArray d = QFile::encodeName(dir.path());
        chmod(d.constData(), 0777);
        ChannelPaths open{d, d + "/open.sock", d + "/open.lock"};
        const int listenFd = listenOnChannel(open, nullptr);
        chmod(open.socket.constData(), 0777);
        int handled = 0;
        RequestServer server(listenFd, [&](const Request&) {
            ++handled;
            return Reply{Status::Sent, {}};
        });
        server.start();
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(54321) != 0 || setuid(54321) != 0)
                _exit(3);
            const int fd = rawConnect(open.socket);
            if (fd < 0)
                _exit(4);
            (void)!write(fd, "zelpho1 answer\n", 15);
            _exit(readToEnd(fd, false).isEmpty() ? 0 : 5);
        }
        int status = -1;
        bool ended = false;
        for (QDeadlineTimer deadline(6000); !ended && !deadline.hasExpired();) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ended = waitpid(child, &status, WNOHANG) == child;
        }
        QVERIFY(ended);
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(handled, 0);

        // And a requester does not talk to a listener of another user.
        const pid_t other = fork();
        if (other == 0) {
            if (setgid(54321) != 0 || setuid(54321) != 0)
                _exit(3);
            ChannelPaths mine{d, d + "/other.sock", d + "/other.lock"};
            const int fd = listenOnChannel(mine, nullptr);
            chmod(mine.socket.constData(), 0777);
            pause();
            _exit(fd < 0);
        }
        const ChannelPaths theirs{d, d + "/other.sock", d + "/other.lock"};
        QTRY_VERIFY(QFileInfo::exists(QFile::decodeName(theirs.socket)));
        const ForwardResult r = forwardRequest(theirs, {Request::Kind::Answer, {}}, 2s);
        kill(other, SIGKILL);
        waitpid(other, nullptr, 0);
        QCOMPARE(r.kind, ForwardResult::Kind::Failed);
        QVERIFY2(r.error.contains("another user"), qPrintable(r.error));
    }
};

QTEST_GUILESS_MAIN(ChannelTest)
#include "channel_test.moc"
