#include "client/directory/edsprobe.h"

#include <QFile>
#include <QList>
#include <QtEndian>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zelpho::directory {
namespace {

using Clock = std::chrono::steady_clock;

// A bus that sends more than this before its answer is not waited for.
constexpr qsizetype kMaxRead = 256 * 1024;
constexpr quint32 kMaxMessage = 64 * 1024;
constexpr quint32 kQuestionSerial = 2;

// The milliseconds left until `deadline`, for poll(); 0 once it is past.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int ms = remainingMs(deadline);
        const int n = ::poll(&p, 1, ms);
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool sendAll(int fd, QByteArrayView bytes, Clock::time_point deadline)
{
    while (!bytes.isEmpty()) {
        const ssize_t n = ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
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

// Appends what the socket has; false when it ended, failed or the time is up.
bool receive(int fd, QByteArray& into, Clock::time_point deadline)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            into.append(buffer, n);
            return into.size() <= kMaxRead;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLIN, deadline))
                return false;
            continue;
        }
        return false;
    }
}

// Percent-escapes as D-Bus addresses do: %xx for a byte, the rest as it is.
QByteArray unescape(QByteArrayView value)
{
    return QByteArray::fromPercentEncoding(value.toByteArray());
}

// The socket one address names: unix:path=... or unix:abstract=...
std::optional<sockaddr_un> unixAddress(QByteArrayView address, socklen_t* length)
{
    if (!address.startsWith("unix:"))
        return std::nullopt;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    for (QByteArrayView pair : QByteArray(address.sliced(5).toByteArray()).split(',')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArrayView key = pair.first(eq);
        const QByteArray value = unescape(pair.sliced(eq + 1));
        const bool path = key == "path";
        if ((!path && key != "abstract") || value.isEmpty() ||
            value.size() >= qsizetype(sizeof sa.sun_path) - 1 || value.contains('\0'))
            continue;
        // An abstract name starts with a zero byte and is as long as it is.
        char* at = sa.sun_path + (path ? 0 : 1);
        std::memcpy(at, value.constData(), size_t(value.size()));
        *length = socklen_t(offsetof(sockaddr_un, sun_path) + (path ? 0 : 1) +
                            size_t(value.size()) + (path ? 1 : 0));
        return sa;
    }
    return std::nullopt;
}

// A D-Bus message as the bus reads it, little-endian.
class Message
{
public:
    Message(quint32 serial, const char* member)
    {
        m_bytes.append("l\1\0\1", 4); // method call, no flags, version 1
        u32(0);                       // body length, set by finish()
        u32(serial);
        u32(0); // length of the header fields, set by finish()
        field(1, "o", "/org/freedesktop/DBus");
        field(2, "s", "org.freedesktop.DBus");
        field(3, "s", member);
        field(6, "s", "org.freedesktop.DBus");
    }
    QByteArray finish(const QByteArray& argument = {})
    {
        if (!argument.isNull())
            field(8, "g", "s");
        put(12, quint32(m_bytes.size() - 16));
        align(8);
        const qsizetype body = m_bytes.size();
        if (!argument.isNull())
            string(argument);
        put(4, quint32(m_bytes.size() - body));
        return m_bytes;
    }

private:
    void align(int n)
    {
        while (m_bytes.size() % n)
            m_bytes.append('\0');
    }
    void u32(quint32 v)
    {
        align(4);
        char b[4];
        qToLittleEndian(v, b);
        m_bytes.append(b, 4);
    }
    void put(qsizetype at, quint32 v) { qToLittleEndian(v, m_bytes.data() + at); }
    void string(QByteArrayView s)
    {
        u32(quint32(s.size()));
        m_bytes.append(s);
        m_bytes.append('\0');
    }
    void signature(QByteArrayView s)
    {
        m_bytes.append(char(s.size()));
        m_bytes.append(s);
        m_bytes.append('\0');
    }
    void field(char code, const char* type, QByteArrayView value)
    {
        align(8);
        m_bytes.append(code);
        signature(type);
        if (type[0] == 'g')
            signature(value);
        else
            string(value);
    }
    QByteArray m_bytes;
};

struct Header
{
    bool complete = false; // the whole message is in the buffer
    bool valid = true;
    quint8 type = 0;
    quint32 replySerial = 0;
    qsizetype bodyAt = 0;
    qsizetype size = 0; // of the whole message
    bool littleEndian = true;
};

quint32 read32(const QByteArray& b, qsizetype at, bool little)
{
    return little ? qFromLittleEndian<quint32>(b.constData() + at)
                  : qFromBigEndian<quint32>(b.constData() + at);
}

qsizetype aligned(qsizetype at, int n)
{
    return (at + n - 1) / n * n;
}

// The first message in `b`, as far as the answer needs it.
Header readHeader(const QByteArray& b)
{
    Header h;
    if (b.size() < 16)
        return h;
    if (b[0] != 'l' && b[0] != 'B') {
        h.valid = false;
        return h;
    }
    h.littleEndian = b[0] == 'l';
    h.type = quint8(b[1]);
    const quint32 body = read32(b, 4, h.littleEndian);
    const quint32 fields = read32(b, 12, h.littleEndian);
    if (body > kMaxMessage || fields > kMaxMessage) {
        h.valid = false;
        return h;
    }
    const qsizetype end = 16 + qsizetype(fields);
    h.bodyAt = aligned(end, 8);
    h.size = h.bodyAt + qsizetype(body);
    if (b.size() < h.size)
        return h;
    h.complete = true;
    qsizetype at = 16;
    while (at < end) {
        at = aligned(at, 8);
        if (at + 2 > end)
            break;
        const char code = b[at];
        const qsizetype signatureLength = quint8(b[at + 1]);
        at += 2;
        if (at + signatureLength + 1 > end)
            break;
        const QByteArrayView type(b.constData() + at, signatureLength);
        at += signatureLength + 1;
        if (type == "u") {
            at = aligned(at, 4);
            if (at + 4 > end)
                break;
            if (code == 5)
                h.replySerial = read32(b, at, h.littleEndian);
            at += 4;
        } else if (type == "s" || type == "o") {
            at = aligned(at, 4);
            if (at + 4 > end)
                break;
            at += 4 + qsizetype(read32(b, at, h.littleEndian)) + 1;
        } else if (type == "g") {
            if (at >= end)
                break;
            at += 1 + quint8(b[at]) + 1;
        } else {
            break; // no header field of another type is needed
        }
    }
    return h;
}

// The answer to NameHasOwner from one bus; nullopt when the bus cannot be
// asked.
std::optional<bool> askBus(QByteArrayView address, const QByteArray& name,
                           Clock::time_point deadline)
{
    socklen_t length = 0;
    const std::optional<sockaddr_un> sa = unixAddress(address, &length);
    if (!sa)
        return std::nullopt;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return std::nullopt;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*sa), length) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return std::nullopt;
        int error = 0;
        socklen_t size = sizeof error;
        if (!waitFor(fd.get(), POLLOUT, deadline) ||
            ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return std::nullopt;
    }
    // The bus knows who we are from the socket; the user id is said as the
    // protocol asks, in hex digits of its decimal text.
    const QByteArray auth = QByteArray("\0AUTH EXTERNAL ", 15) +
                            QByteArray::number(qulonglong(::getuid())).toHex() + "\r\n";
    if (!sendAll(fd.get(), auth, deadline))
        return std::nullopt;
    QByteArray in;
    qsizetype lineEnd = -1;
    while ((lineEnd = in.indexOf("\r\n")) < 0) {
        if (in.size() > 512 || !receive(fd.get(), in, deadline))
            return std::nullopt;
    }
    if (!in.startsWith("OK "))
        return std::nullopt;
    in.remove(0, lineEnd + 2);
    // Hello first, as every connection must; the question right behind it.
    const QByteArray messages = QByteArray("BEGIN\r\n") + Message(1, "Hello").finish() +
                                Message(kQuestionSerial, "NameHasOwner").finish(name);
    if (!sendAll(fd.get(), messages, deadline))
        return std::nullopt;
    for (;;) {
        const Header h = readHeader(in);
        if (!h.valid)
            return std::nullopt;
        if (!h.complete) {
            if (!receive(fd.get(), in, deadline))
                return std::nullopt;
            continue;
        }
        if (h.replySerial == kQuestionSerial) {
            // A method return holds one boolean; an error says no.
            if (h.type != 2 || h.size - h.bodyAt < 4)
                return false;
            return read32(in, h.bodyAt, h.littleEndian) != 0;
        }
        in.remove(0, h.size);
    }
}

} // namespace

QByteArray sessionBusAddress()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QByteArray path = runtime + "/bus";
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return {};
    return "unix:path=" + path.toPercentEncoding("/");
}

bool busNameHasOwner(const QByteArray& address, const QByteArray& name,
                     std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    // The first address that answers is the bus.
    for (QByteArrayView one : address.split(';')) {
        if (const std::optional<bool> owned = askBus(one, name, deadline))
            return *owned;
        if (Clock::now() >= deadline)
            break;
    }
    return false;
}

bool edsRunning(std::chrono::milliseconds limit)
{
    const QByteArray address = sessionBusAddress();
    return !address.isEmpty() && busNameHasOwner(address, kEdsRegistryName, limit);
}

} // namespace zelpho::directory
