#include "client/call/connection.h"

#include "shared/text.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelpho {
namespace {
constexpr int kWriteLimitMs = 1000;

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

int remainingMs(const QDeadlineTimer& deadline)
{
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

// Waits for `events` on `fd` until the deadline; a signal does not cut the wait short.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR || deadline.hasExpired())
            return false;
    }
}

struct AddrInfoDeleter
{
    void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// A name lookup that may take long (an unreachable name server) runs on its
// own thread; when the deadline passes first, the thread is left to finish on
// its own and frees its answer itself.
AddrInfoList lookUp(const QString& host, quint16 port, const QDeadlineTimer& deadline)
{
    if (host.isEmpty())
        return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const QByteArray service = QByteArray::number(port);

    // Numbers need no name server and are answered at once.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray raw = host.toUtf8();
    if (::getaddrinfo(raw.constData(), service.constData(), &hints, &found) == 0)
        return AddrInfoList(found);

    QByteArray name = QUrl::toAce(host);
    if (name.isEmpty())
        name = raw;
    struct Lookup
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        addrinfo* result = nullptr;
    };
    auto state = std::make_shared<Lookup>();
    hints.ai_flags = AI_NUMERICSERV;
    std::thread([state, name, service, hints] {
        addrinfo* result = nullptr;
        if (::getaddrinfo(name.constData(), service.constData(), &hints, &result) != 0)
            result = nullptr;
        std::lock_guard lock(state->mutex);
        if (state->abandoned) {
            if (result)
                ::freeaddrinfo(result);
        } else {
            state->result = result;
        }
        state->finished = true;
        state->done.notify_one();
    }).detach();

    std::unique_lock lock(state->mutex);
    state->done.wait_for(lock, std::chrono::milliseconds(remainingMs(deadline)),
                         [&] { return state->finished; });
    if (!state->finished) {
        state->abandoned = true;
        return nullptr;
    }
    return AddrInfoList(state->result);
}

// Connects to one address within the deadline; the socket, or -1.
int connectWithin(const addrinfo& address, const QDeadlineTimer& deadline, const SocketCalls& calls)
{
    const int fd = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (fd < 0)
        return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    int rc = calls.connect(fd, address.ai_addr, address.ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
        int error = ETIMEDOUT;
        socklen_t length = sizeof error;
        if (waitFor(fd, POLLOUT, deadline) &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            rc = 0;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    // Each line is one short write that should leave at once.
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return fd;
}

QString peerAddress(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const void* where = nullptr;
    if (peer.ss_family == AF_INET)
        where = &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr;
    else if (peer.ss_family == AF_INET6)
        where = &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
    if (!where || !::inet_ntop(peer.ss_family, where, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}
} // namespace

quint16 orbelPort(const Settings& s)
{
    return static_cast<quint16>(std::clamp<qint64>(numericValue(s.pub_Port), 0, 65535));
}

OrbelConnection::OrbelConnection(QObject* parent, std::chrono::milliseconds limit)
    : QObject(parent), m_limit(limit)
{
}

OrbelConnection::~OrbelConnection()
{
    close();
}

bool OrbelConnection::isConnected() const
{
    return m_fd >= 0;
}

QString OrbelConnection::remoteAddress() const
{
    return isConnected() ? m_address : QString();
}

void OrbelConnection::close()
{
    if (m_fd < 0)
        return;
    // The notifiers go before the socket they watch; they may be in the middle
    // of their own signal, so they are deleted later.
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_readNotifier = m_writeNotifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    m_pending.clear();
    m_address.clear();
}

void OrbelConnection::discardIncoming()
{
    // Replies are never read; dropping them keeps the server from stalling on
    // a full buffer and shows when the server has closed the connection.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        close(); // end of stream or a reset
        return;
    }
}

bool OrbelConnection::stillOpen()
{
    if (!isConnected())
        return false;
    // A server that closed the connection or went away has left an
    // end-of-stream or a reset behind; looking without waiting notices it
    // before a line is written into the void.
    discardIncoming();
    return isConnected();
}

bool OrbelConnection::stillOpenTo(const QString& host, quint16 port)
{
    if (!isConnected() || !m_onPrimary || host != m_host || port != m_port)
        return false;
    return stillOpen();
}

bool OrbelConnection::connectTo(const QString& host, quint16 port)
{
    const QDeadlineTimer deadline(m_limit);
    close();
    m_host.clear();
    const AddrInfoList addresses = lookUp(host, port, deadline);
    for (const addrinfo* a = addresses.get(); a && !deadline.hasExpired(); a = a->ai_next) {
        const int fd = connectWithin(*a, deadline, m_calls);
        if (fd < 0)
            continue;
        if (deadline.hasExpired()) {
            ::close(fd);
            break;
        }
        m_fd = fd;
        m_host = host;
        m_port = port;
        m_address = peerAddress(fd);
        m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this,
                &OrbelConnection::discardIncoming);
        m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        m_writeNotifier->setEnabled(false);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] {
            if (sendPending() && m_pending.isEmpty() && m_writeNotifier)
                m_writeNotifier->setEnabled(false);
        });
        return true;
    }
    // A refused connection or an address that cannot be used fails at once; the
    // attempt still takes its full time, as a server that does not answer would.
    if (const int rest = remainingMs(deadline); rest > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(rest));
    return false;
}

bool OrbelConnection::sendPending(qsizetype* unsentOnFailure)
{
    while (isConnected() && !m_pending.isEmpty()) {
        const ssize_t n = m_calls.send(m_fd, m_pending.constData(),
                                       static_cast<size_t>(m_pending.size()), kSendFlags);
        if (n > 0) {
            m_pending.remove(0, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            if (unsentOnFailure)
                *unsentOnFailure = m_pending.size();
            close();
            return false;
        }
    }
    return isConnected();
}

bool OrbelConnection::EstablishConnection(const Settings& s,
                                          const std::function<void(const QString&)>& showStatus)
{
    const quint16 port = orbelPort(s);
    if (stillOpenTo(s.pub_Orbel1, port))
        return true;
    if (connectTo(s.pub_Orbel1, port)) {
        m_onPrimary = true;
        return true;
    }
    if (s.pub_Orbel2.size() < 2)
        return false;
    if (showStatus)
        showStatus(QStringLiteral("Versuche Orbel2"));
    if (connectTo(s.pub_Orbel2, port)) {
        m_onPrimary = false;
        return true;
    }
    return false;
}

bool OrbelConnection::writeLine(const QByteArray& line)
{
    // The server may have closed the connection since it was made, also within
    // this action (a restart between the connect and the write): the line then
    // goes to the same server on a new connection, not into one that is gone.
    // The same holds when the send itself finds the connection reset before
    // any byte of the line left. Never more than once, and never after part
    // of the line went, so a line cannot arrive twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!stillOpen()) {
            const QString host = m_host; // connectTo forgets it first
            if (host.isEmpty() || !connectTo(host, m_port))
                return false;
        }
        m_pending += line;
        const QDeadlineTimer deadline(kWriteLimitMs);
        qsizetype unsent = 0;
        bool ok = sendPending(&unsent);
        while (ok && !m_pending.isEmpty() && waitFor(m_fd, POLLOUT, deadline))
            ok = sendPending(&unsent);
        if (ok) {
            // Handed to a connection that stands: written, also when a server
            // that reads slowly has not taken it all within the wait. The rest
            // follows as the server reads, before any later line.
            if (!m_pending.isEmpty() && m_writeNotifier)
                m_writeNotifier->setEnabled(true);
            ++m_linesWritten;
            return true;
        }
        // The connection failed and is closed. Try again only when the whole
        // line was still waiting, so nothing of it reached the server.
        if (unsent < line.size())
            return false;
    }
    return false;
}

} // namespace zelpho
