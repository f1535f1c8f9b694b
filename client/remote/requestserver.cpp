#include "client/remote/requestserver.h"

#include "client/remote/channel.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelpho::remote {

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
    // event loop; the rest wait for the next round.
    for (int i = 0; i < 32; ++i) {
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            return; // EAGAIN: all taken; anything else: try again next time
        const bool flagsSet = setNonBlockingCloseOnExec(fd);
        // Only the user's own processes may ask; the folder keeps others out
        // already, this holds even when it does not.
        const std::optional<uid_t> uid = peerUid(fd);
        if (!flagsSet || !uid || *uid != getuid() ||
            static_cast<int>(m_connections.size()) >= kMaxConnections) {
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
    Connection* c = it->second.release();
    m_connections.erase(it);
    c->notifier->setEnabled(false);
    c->deadline->stop();
    QTimer::singleShot(0, this, [c] { delete c; });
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
    if (ok) {
        reply = m_handler(request);
    } else {
        reply = Reply{Status::Refused, error};
    }
    const QByteArray line = encodeReply(reply);
#ifdef MSG_NOSIGNAL
    constexpr int kFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
    constexpr int kFlags = MSG_DONTWAIT;
#endif
    // A few bytes into an empty socket buffer; a peer that went away simply
    // misses them.
    [[maybe_unused]] const ssize_t sent = ::send(fd, line.constData(), line.size(), kFlags);
    drop(fd);
}

} // namespace zelpho::remote
