#pragma once

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelpho::testing {

// Runs `body` in a child process that must end within `deadlineMs`, so a case
// that blocks (a FIFO opened for reading) or spins (a query without end) fails
// the test instead of hanging it; the child is killed at the deadline. The
// child's peak memory must stay below `maxResidentKiB`. `body` answers whether
// its checks held.
inline ::testing::AssertionResult inChildWithin(int deadlineMs, const std::function<bool()>& body,
                                                long maxResidentKiB = 512 * 1024)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return ::testing::AssertionFailure() << "fork failed";
    if (pid == 0)
        ::_exit(body() ? 0 : 1);

    QElapsedTimer clock;
    clock.start();
    int status = 0;
    struct rusage usage = {};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (clock.elapsed() > deadlineMs) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            return ::testing::AssertionFailure()
                   << "still running after " << deadlineMs << " ms: killed";
        }
        ::usleep(2000);
    }
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow memory and its quarantine of freed blocks come
    // on top of what the code itself holds (about three times as much).
    maxResidentKiB *= 4;
#endif
    if (usage.ru_maxrss > maxResidentKiB)
        return ::testing::AssertionFailure()
               << "peak memory " << usage.ru_maxrss << " KiB, more than " << maxResidentKiB;
    if (!WIFEXITED(status))
        return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "its checks failed";
    return ::testing::AssertionSuccess() << clock.elapsed() << " ms";
}

} // namespace zelpho::testing
