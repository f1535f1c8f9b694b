#include "client/remote/requestserver.h"

#include "client/remote/channel.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelpho::remote {
namespace {

// A few bytes into the socket's buffer without waiting; what send() gave.
ssize_t sendNow(int fd, const QByteArray& bytes)
{
#ifdef MSG_NOSIGNAL
    constexpr int kFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
    constexpr int kFlags = MSG_DONTWAIT;
#endif
    return ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), kFlags);
}

// True when the peer has closed its end: after the request line there is
// nothing to read but the end of the stream.
bool peerClosed(int fd)
{
    char byte;
    ssize_t n;
    do {
        n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

} // namespace

struct RequestServer::Connection
{
    explicit Connection(int socket) : fd(socket), reader(kMaxRequestLine) {}
    ~Connection() { ::close(fd); }

    int fd;
    LineReader reader;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> deadline;
};

RequestServer::RequestServer(int listenFd, Handler handler, QObject* parent,
                             std::chrono::milliseconds requestLimit)
    : QObject(parent), m_listenFd(listenFd), m_handler(std::move(handler)),
      m_requestLimit(requestLimit)
{
}

RequestServer::~RequestServer()
{
    m_connections.clear();
    m_dropped.clear();
    delete m_acceptNotifier;
    ::close(m_listenFd);
}

void RequestServer::start()
{
    if (m_acceptNotifier)
        return;
    m_acceptNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &RequestServer::acceptAll);
    acceptAll(); // what queued up while the window was being made
}

void RequestServer::acceptAll()
{
    // A bounded number per wake-up, so a flood of connects cannot hold the
    // event loop; the rest wait for the next round. At the limit no more are
    // taken: they wait in the socket's queue for a place, and their
    // requesters keep their own deadlines.
    for (int i = 0; i < 32; ++i) {
        if (static_cast<int>(m_connections.size()) >= kMaxConnections) {
            m_acceptNotifier->setEnabled(false);
            return;
        }
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            return; // EAGAIN: all taken; anything else: try again next time
        const bool flagsSet = setNonBlockingCloseOnExec(fd);
        // Only the user's own processes may ask; the folder keeps others out
        // already, this holds even when it does not.
        const std::optional<uid_t> uid = peerUid(fd);
        if (!flagsSet || !uid || *uid != getuid()) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>(fd);
        c->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(c->notifier.get(), &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        c->deadline = std::make_unique<QTimer>();
        c->deadline->setSingleShot(true);
        connect(c->deadline.get(), &QTimer::timeout, this, [this, fd] { drop(fd); });
        c->deadline->start(m_requestLimit);
        m_connections[fd] = std::move(c);
    }
}

void RequestServer::drop(int fd)
{
    const auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    // The notifier or timer that called us is one of its members: let the
    // event loop finish with it first.
    std::unique_ptr<Connection> c = std::move(it->second);
    m_connections.erase(it);
    c->notifier->setEnabled(false);
    c->deadline->stop();
    // Kept until then, or until the server goes, whichever comes first.
    if (m_dropped.empty())
        QTimer::singleShot(0, this, [this] { m_dropped.clear(); });
    m_dropped.push_back(std::move(c));
    // A place is free: what waits in the queue is taken.
    if (m_acceptNotifier && !m_acceptNotifier->isEnabled())
        m_acceptNotifier->setEnabled(true);
}

void RequestServer::readFrom(int fd)
{
    const auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    Connection& c = *it->second;
    char buffer[4096];
    // Read what is there now, at most a line's limit per wake-up.
    for (qsizetype taken = 0; taken <= kMaxRequestLine;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop(fd); // gone, half-way or not
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // wait for more, until the deadline
        }
        taken += n;
        const LineReader::State state = c.reader.feed(QByteArrayView(buffer, n));
        if (state == LineReader::State::Bad) {
            drop(fd);
            return;
        }
        if (state == LineReader::State::Done)
            break;
    }
    if (c.reader.state() != LineReader::State::Done)
        return;

    Request request;
    Reply reply;
    QString error;
    const bool ok = parseRequest(c.reader.line(), &request, &error);
    // The action may open a message box and so run the event loop: this
    // connection must neither time out nor be read meanwhile.
    c.notifier->setEnabled(false);
    c.deadline->stop();
    if (!ok) {
        reply = Reply{Status::Refused, error};
    } else {
        // Just before acting: a requester that has given up must find that
        // nothing was done. One with a deadline learns first that the request
        // is taken, then the clock decides; one that closed its end is gone.
        if (request.deadline > 0) {
            const QByteArray taken = kTakenLine.toByteArray() + '\n';
            if (sendNow(fd, taken) != taken.size()) {
                drop(fd);
                return;
            }
            if (monotonicMs() >= request.deadline) {
                reply = Reply{Status::NotSent,
                              QStringLiteral("the request came after its requester's deadline")};
                sendNow(fd, encodeReply(reply));
                drop(fd);
                return;
            }
        }
        if (peerClosed(fd)) {
            drop(fd);
            return;
        }
        reply = m_handler(request);
    }
    // A few bytes into an empty socket buffer; a peer that went away simply
    // misses them.
    sendNow(fd, encodeReply(reply));
    drop(fd);
}

} // namespace zelpho::remote
