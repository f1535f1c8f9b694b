/*
 * Runs a loopback TCP server on a background thread and records a steady-clock time for every
 * CRLF-terminated line from any connection. The constructor binds and listens, then starts run();
 * the destructor sets the stop flag and joins the thread. Other threads read the times through
 * lineCount() and arrival(), which share m_arrivals with run() under m_mutex, with m_cv waking
 * waiters. If bind or listen fails, no thread starts, ok() is false and port() stays 0.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

// A loopback server on its own thread that stamps each line as it arrives, so
// the client's event loop has no say in the times measured.
class ThreadLineServer
{
public:
    ThreadLineServer(const char* address, int port)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // SO_REUSEADDR lets a fixed port be bound again soon after an earlier socket on it was
        // closed.
        int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listener, 16) != 0) {
            ::close(m_listener);
            m_listener = -1;
            return;
        }
        // With port 0 the kernel picks a free port; getsockname reads it back so port() reports
        // the real one.
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ThreadLineServer()
    {
        // run() checks m_stop after each poll, which waits at most 20 ms, so the join returns soon
        // after.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    bool ok() const { return m_listener >= 0; }
    int port() const { return m_port; }

    size_t lineCount()
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals.size();
    }
    // The arrival time of line `index` (counted from 0), waiting at most `limit`.
    bool arrival(size_t index, std::chrono::milliseconds limit, Clock::time_point* at)
    {
        std::unique_lock lock(m_mutex);
        // A limit of 0 checks once without waiting; false means fewer than index + 1 lines have
        // arrived.
        if (!m_cv.wait_for(lock, limit, [&] { return m_arrivals.size() > index; }))
            return false;
        *at = m_arrivals[index];
        return true;
    }

private:
    void run()
    {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        // pending[i] holds the unfinished line of fds[i]; slot 0 is the listener's and stays
        // empty, keeping both vectors aligned.
        std::vector<std::string> pending{""};
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            // A single stamp, taken before reading, covers every line in this pass, so two lines
            // in one recv get the same time.
            const auto now = Clock::now();
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                if (i == 0) {
                    const int peer = ::accept(m_listener, nullptr, nullptr);
                    if (peer >= 0) {
                        fds.push_back({peer, POLLIN, 0});
                        pending.emplace_back();
                    }
                    continue;
                }
                char buffer[4096];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                // At end of stream or on error the slot is kept with fd -1, which poll skips, so
                // indices still match pending.
                if (n <= 0) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    continue;
                }
                pending[i].append(buffer, static_cast<size_t>(n));
                size_t end;
                // Each complete line adds one arrival and its text is dropped; a trailing partial
                // line waits for the next recv.
                while ((end = pending[i].find("\r\n")) != std::string::npos) {
                    pending[i].erase(0, end + 2);
                    std::lock_guard lock(m_mutex);
                    m_arrivals.push_back(now);
                    m_cv.notify_all();
                }
            }
        }
        // Starts at 1 because the destructor closes the listener.
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].fd >= 0)
                ::close(fds[i].fd);
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Clock::time_point> m_arrivals;
};
