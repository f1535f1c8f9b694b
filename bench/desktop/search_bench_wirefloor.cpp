// The floor under any D-Bus service, whatever its library: a Qt Core program
// that speaks the bus's protocol itself on the socket, with the least a
// service can do. One write for the login (EXTERNAL), Hello and the name,
// then it answers GetInitialResultSet with the words it is asked. No library
// of the bus is loaded, no thread is started and nothing waits for a round
// trip before the name is asked for. search_bench starts it by D-Bus
// activation beside search_bench_floor (QtDBus): what is left over the bare
// program is the bus's own way to a started service.
//
// Measurement only: it reads what the bench's own bus sends it (little-endian
// messages, string arrays) and checks no more than that needs.
//
//   search_bench_wirefloor NAME
#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void align(QByteArray& b, int to)
{
    while (b.size() % to)
        b.append('\0');
}

void u32(QByteArray& b, quint32 v)
{
    align(b, 4);
    b.append(reinterpret_cast<const char*>(&v), 4);
}

void string(QByteArray& b, const QByteArray& s)
{
    u32(b, quint32(s.size()));
    b.append(s).append('\0');
}

void signature(QByteArray& b, const QByteArray& s)
{
    b.append(char(s.size())).append(s).append('\0');
}

quint32 u32At(const QByteArray& b, qsizetype at)
{
    quint32 v = 0;
    if (at >= 0 && at + 4 <= b.size())
        std::memcpy(&v, b.constData() + at, 4);
    return v;
}

struct Field
{
    char code;
    char type; // 'o', 's', 'g' or 'u'
    QByteArray value;
};

quint32 g_serial = 0;

// A little-endian message of `type` (1 call, 2 return) with its header fields.
QByteArray message(char type, std::initializer_list<Field> fields, const QByteArray& body = {})
{
    QByteArray m("l");
    m.append(type).append('\0').append('\1');
    u32(m, quint32(body.size()));
    u32(m, ++g_serial);
    QByteArray array; // starts at offset 16 of the message: aligned as there
    for (const Field& f : fields) {
        align(array, 8);
        array.append(f.code);
        signature(array, QByteArray(1, f.type));
        if (f.type == 'u')
            u32(array, f.value.toUInt());
        else if (f.type == 'g')
            signature(array, f.value);
        else
            string(array, f.value);
    }
    u32(m, quint32(array.size()));
    m.append(array);
    align(m, 8);
    return m + body;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    // unix:path=... or unix:abstract=..., as dbus-daemon prints it.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    socklen_t length = 0;
    for (const char* key : {"abstract=", "path="}) {
        const qsizetype at = address.indexOf(key);
        if (at < 0)
            continue;
        const qsizetype from = at + qsizetype(std::strlen(key));
        const qsizetype end = address.indexOf(',', from);
        const QByteArray path = address.mid(from, end < 0 ? -1 : end - from);
        const bool abstract = key[0] == 'a';
        if (path.size() + 2 > qsizetype(sizeof to.sun_path))
            return 1;
        std::memcpy(to.sun_path + (abstract ? 1 : 0), path.constData(), size_t(path.size()));
        length = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size());
        break;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (length == 0 || fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), length) != 0)
        return 1;

    const QByteArray bus = "org.freedesktop.DBus", path = "/org/freedesktop/DBus";
    QByteArray out("\0AUTH EXTERNAL ", 15);
    out += QByteArray::number(getuid()).toHex() + "\r\nBEGIN\r\n";
    out += message(1, {{1, 'o', path}, {2, 's', bus}, {3, 's', "Hello"}, {6, 's', bus}});
    QByteArray request;
    string(request, argv[1]);
    u32(request, 4); // DBUS_NAME_FLAG_DO_NOT_QUEUE
    out += message(
        1, {{1, 'o', path}, {2, 's', bus}, {3, 's', "RequestName"}, {6, 's', bus}, {8, 'g', "su"}},
        request);
    if (::write(fd, out.constData(), size_t(out.size())) != out.size())
        return 1;

    QByteArray in;
    bool loggedIn = false;
    QSocketNotifier readable(fd, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            QCoreApplication::exit(1);
            return;
        }
        in.append(buffer, got);
        if (!loggedIn) {
            const qsizetype end = in.indexOf("\r\n");
            if (end < 0)
                return;
            if (!in.startsWith("OK ")) {
                QCoreApplication::exit(1);
                return;
            }
            in.remove(0, end + 2);
            loggedIn = true;
        }
        while (in.size() >= 16) {
            const qsizetype fieldsEnd = 16 + qsizetype(u32At(in, 12));
            const qsizetype bodyAt = (fieldsEnd + 7) & ~qsizetype(7);
            const qsizetype total = bodyAt + qsizetype(u32At(in, 4));
            if (in[0] != 'l' || total > (1 << 20)) {
                QCoreApplication::exit(1);
                return;
            }
            if (in.size() < total)
                return;
            const QByteArray m = in.left(total);
            in.remove(0, total);
            if (m[1] != 1) // only calls are answered
                continue;
            QByteArray member, sender;
            for (qsizetype at = 16; at + 4 <= fieldsEnd;) {
                at = (at + 7) & ~qsizetype(7);
                const char code = m[at];
                const char type = m[at + 2];
                at += 3 + uchar(m[at + 1]);
                if (type == 'u') {
                    at = ((at + 3) & ~qsizetype(3)) + 4;
                } else if (type == 'g') {
                    at += 2 + uchar(m[at]);
                } else {
                    at = (at + 3) & ~qsizetype(3);
                    const qsizetype n = qsizetype(u32At(m, at));
                    const QByteArray value = m.mid(at + 4, n);
                    at += 5 + n;
                    if (code == 3)
                        member = value;
                    else if (code == 7)
                        sender = value;
                }
            }
            if (member != "GetInitialResultSet")
                continue;
            // The body is one `as`: given back as it came.
            const QByteArray words = m.mid(bodyAt);
            QByteArray reply;
            u32(reply, u32At(words, 0));
            reply.append(words.mid(4, qsizetype(u32At(words, 0))));
            const QByteArray answer = message(
                2, {{5, 'u', QByteArray::number(u32At(m, 8))}, {6, 's', sender}, {8, 'g', "as"}},
                reply);
            if (::write(fd, answer.constData(), size_t(answer.size())) != answer.size())
                QCoreApplication::exit(1);
        }
    });
    return QCoreApplication::exec();
}
