#pragma once

// Helpers for driving the real main window through faults: servers that
// misbehave on a loopback port, CPU and memory readings, and checks that the
// window still paints.
#include "lineserver.h"
#include "windowtesting.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

// CPU time of this process so far (user + system), in seconds.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident memory of this process, in bytes.
inline qint64 residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// Presses a call button the way a user would once its timer has made it
// usable again, without waiting the second for that tick.
inline void pressNow(Client& c, const char* name)
{
    QPushButton* button = c.button(name);
    button->setEnabled(true);
    button->click();
}

// Runs action number `n` of the rotation dial, answer, hang up; dial number
// `n` goes to 0301 and `n` in six digits.
inline void runRotation(Client& c, int n)
{
    switch (n % 3) {
    case 0:
        c.number()->setText("0301" + QString::number(n).rightJustified(6, '0'));
        pressNow(c, "btnWahl");
        break;
    case 1:
        pressNow(c, "btnAbheben");
        break;
    default:
        pressNow(c, "btnTrennen");
        break;
    }
}

using zelpho::testing::hasContent;
using zelpho::testing::PaintWatch;

// A plain loopback socket, closed on destruction.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

inline sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening socket on 127.0.0.1 with the given backlog and receive buffer
// (0: the system's); its port is in `port`.
inline Fd listenOn(int backlog, int receiveBuffer, quint16* port)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    if (!fd.valid())
        return Fd();
    if (receiveBuffer > 0)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd.get(), backlog) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return Fd();
    *port = ntohs(a.sin_port);
    return fd;
}

// Starts a connect without waiting; true when it completes within `waitMs`.
inline bool connectsWithin(const Fd& fd, quint16 port, int waitMs)
{
    ::fcntl(fd.get(), F_SETFL, O_NONBLOCK);
    const sockaddr_in a = loopback(port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return true;
    pollfd p{fd.get(), POLLOUT, 0};
    if (::poll(&p, 1, waitMs) != 1)
        return false;
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len);
    return error == 0;
}

// A server that never answers a connect: a listening socket with no room in
// its accept queue, which is filled once and never accepted from. The system
// then drops every further handshake, and a client's connect just waits.
class Blackhole
{
public:
    Blackhole()
    {
        m_listener = listenOn(0, 0, &m_port);
        // Fill the accept queue; stop at the first connect that gets no answer.
        for (int i = 0; i < 8 && m_listener.valid(); ++i) {
            Fd filler(::socket(AF_INET, SOCK_STREAM, 0));
            const bool answered = connectsWithin(filler, m_port, 300);
            m_fillers.push_back(std::move(filler));
            if (!answered) {
                m_holds = true;
                break;
            }
        }
    }
    quint16 port() const { return m_port; }
    // False when this system answered every connect (the test cannot run here).
    bool holds() const { return m_holds; }

private:
    Fd m_listener;
    std::vector<Fd> m_fillers;
    quint16 m_port = 0;
    bool m_holds = false;
};

// A server that accepts connections and never reads from them, with a small
// receive buffer so that a client's writes soon have nowhere to go.
class DeafServer
{
public:
    DeafServer() { m_listener = listenOn(4, 1024, &m_port); }
    quint16 port() const { return m_port; }
    bool valid() const { return m_listener.valid(); }
    // Takes a waiting connection, if any, and holds it unread.
    void acceptWaiting()
    {
        pollfd p{m_listener.get(), POLLIN, 0};
        while (::poll(&p, 1, 0) == 1) {
            Fd peer(::accept(m_listener.get(), nullptr, nullptr));
            if (!peer.valid())
                break;
            m_peers.push_back(std::move(peer));
        }
    }
    int accepted() const { return int(m_peers.size()); }

private:
    Fd m_listener;
    std::vector<Fd> m_peers;
    quint16 m_port = 0;
};
