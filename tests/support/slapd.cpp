/*
 * Runs OpenLDAP's slapd for tests, and two socket fakes: a server that accepts connections and
 * stalls, and a relay that can stop listening, refuse clients or hold traffic. Slapd::start()
 * writes an extra schema and a configuration with read access for two reader accounts and
 * substring indexes. It then loads an LDIF of sample people with slapadd, launches slapd on
 * loopback ports from the kernel, and polls those ports until they accept. HungTlsServer and
 * RelayServer each run one thread that serves all their sockets. Each destructor sets an atomic
 * stop flag and then joins that thread.
 */
#include "slapd.h"

#include "files.h"
#include "process.h"
#include "testca.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <csignal>

#include <poll.h>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelpho::testing {

namespace {

// These are absolute paths, not looked up on PATH; available() checks that they exist.
const char* const kSlapd = "/usr/sbin/slapd";
const char* const kSlapadd = "/usr/sbin/slapadd";
const char* const kSchemaDir = "/etc/ldap/schema";

// Two attributes some directories add for office and other numbers, with an
// auxiliary class to hold them (OIDs under the UUID arc, free for anyone).
const char* const kOfficeSchema =
    "attributetype ( 2.25.329800735698586629295641978511506172918.1 NAME 'ipPhone'\n"
    "  EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch\n"
    "  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "attributetype ( 2.25.329800735698586629295641978511506172918.2 NAME 'otherTelephone'\n"
    "  EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch\n"
    "  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "objectclass ( 2.25.329800735698586629295641978511506172918.3 NAME 'officePhones'\n"
    "  AUXILIARY MAY ( ipPhone $ otherTelephone ) )\n";

// A successful blocking connect on loopback shows the port accepts. The socket is closed at once,
// so the server sees a connection that ends right away.
bool canConnect(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The officePhones class allows ipPhone and otherTelephone on the entry, and cn joins the given
// name and sn with a blank. Each line of extra must end in a newline, and the final newline leaves
// the blank line that ends the entry.
QByteArray person(const QByteArray& uid, const QByteArray& given, const QByteArray& sn,
                  const QByteArray& extra)
{
    return "dn: uid=" + uid +
           ",ou=people,dc=example,dc=org\n"
           "objectClass: inetOrgPerson\nobjectClass: officePhones\nuid: " +
           uid + "\ncn: " + given + ' ' + sn + "\ngivenName: " + given + "\nsn: " + sn + "\n" +
           extra + "\n";
}

} // namespace

namespace {

// On `*port`, or on a port from the kernel when it is 0.
int listenOnLoopback(quint16* port)
{
    // SOCK_CLOEXEC keeps the socket out of child processes. SO_REUSEADDR lets a fixed port be
    // bound again soon after it was closed, which RelayServer needs when it listens again.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(*port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0)
            close(fd);
        // On failure *port is left unchanged.
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    // With ms 0 this only checks and never waits. Any event returned, a hang-up included, counts
    // as readable.
    return poll(&p, 1, ms) > 0;
}

// BER as the protocol writes it, lengths below 128 only.
QByteArray tlv(char tag, const QByteArray& content)
{
    // For example, tlv(0x04, {}) gives the two bytes 04 00.
    return QByteArray(1, tag) + char(content.size()) + content;
}

} // namespace

HungTlsServer::HungTlsServer(Mode mode) : m_mode(mode)
{
    // listenOnLoopback fills m_port before the thread starts, so port() is valid once the
    // constructor returns.
    m_listen = listenOnLoopback(&m_port);
    m_thread = std::thread([this] { serve(); });
}

HungTlsServer::~HungTlsServer()
{
    m_stop = true;
    // The join comes first, so the thread no longer uses m_listen when it is closed. The thread
    // itself closes the accepted sockets.
    m_thread.join();
    close(m_listen);
}

QString HungTlsServer::uri(const char* scheme) const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(m_port);
}

void HungTlsServer::serve()
{
    std::vector<int> open;
    // Every 10 ms the loop accepts at most one new connection and, in GrantsStartTls mode, answers
    // each readable socket. Connections stay open until the destructor even after the client
    // leaves; a departed client then reads as end of file and is skipped each round.
    while (!m_stop) {
        if (readable(m_listen, 0)) {
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd >= 0) {
                open.push_back(fd);
                ++m_accepted;
            }
        }
        for (const int fd : open) {
            // Silent reads nothing: the client's hello stays unanswered.
            if (m_mode != Mode::GrantsStartTls || !readable(fd, 0))
                continue;
            char in[512];
            const ssize_t n = read(fd, in, sizeof in);
            // One short message: SEQUENCE, length, INTEGER id, operation.
            if (n < 5 || uchar(in[0]) != 0x30 || uchar(in[2]) != 0x02)
                continue;
            const int idLength = uchar(in[3]);
            if (n < 5 + idLength || uchar(in[4 + idLength]) != 0x77)
                continue; // not an extended request
            // The copy spans the id's tag, length and value, so the reply echoes the id unchanged.
            // For an id length of 1, that is the three bytes from in[2].
            const QByteArray id(in + 2, 2 + idLength);
            // The reply holds a result of 0, two empty strings and the OID, nested inside the
            // operation's tag and the outer sequence.
            const QByteArray granted = tlv(0x0a, QByteArray(1, 0)) + tlv(0x04, {}) + tlv(0x04, {}) +
                                       tlv(char(0x8a), "1.3.6.1.4.1.1466.20037");
            const QByteArray reply = tlv(0x30, id + tlv(0x78, granted));
            // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE in the test process.
            send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        }
        QThread::msleep(10);
    }
    for (const int fd : open)
        close(fd);
}

RelayServer::RelayServer(quint16 target) : m_target(target)
{
    m_listen = listenOnLoopback(&m_port);
    m_thread = std::thread([this] { serve(); });
}

RelayServer::~RelayServer()
{
    m_stop = true;
    m_thread.join();
    if (m_listen >= 0)
        close(m_listen);
}

void RelayServer::setListening(bool listening)
{
    m_listening = listening;
    // Waits at most 100 × 20 ms = 2 s for the serve thread to open or close the socket, so on
    // return the new state usually holds.
    for (int i = 0; i < 100 && m_listens != listening; ++i)
        QThread::msleep(20);
}

QString RelayServer::uri() const
{
    return QStringLiteral("ldap://127.0.0.1:%1").arg(m_port);
}

void RelayServer::serve()
{
    struct Pair
    {
        int client;
        int server;
    };
    std::vector<Pair> pairs;
    auto closePair = [](const Pair& p) {
        close(p.client);
        close(p.server);
    };
    while (!m_stop) {
        // Only the serve thread changes m_listen after construction. It listens again on a copy of
        // m_port. If that bind fails, m_listen stays -1, but m_listens still takes the wanted
        // state, so setListening() returns anyway.
        if (m_listening != m_listens) {
            if (m_listen >= 0)
                close(m_listen);
            quint16 port = m_port;
            m_listen = m_listening ? listenOnLoopback(&port) : -1;
            m_listens = m_listening.load();
        }
        // A negative descriptor is not polled.
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        // While held, the pairs are not polled, so their data waits in the socket buffers. New
        // clients are still accepted and connected.
        if (!m_held)
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
        // The 20 ms timeout bounds how long a change of the flags waits to be seen.
        if (poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int client = accept(m_listen, nullptr, nullptr);
            // Refusing accepts each client and closes it at once, so the client sees the
            // connection end rather than a refused connect.
            if (client >= 0 && m_refusing) {
                close(client);
            } else if (client >= 0) {
                ++m_accepted;
                const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(m_target);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                // The connect blocks. If the target does not accept, the client is closed right
                // away.
                if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    pairs.push_back({client, server});
                } else {
                    close(client);
                    close(server);
                }
            }
        }
        if (m_held)
            continue;
        // fds[1 + 2i] is pair i's client, fds[2 + 2i] its server; a pair
        // accepted just now was not polled yet.
        std::vector<Pair> kept;
        for (size_t i = 0; i < pairs.size(); ++i) {
            // With two pairs polled and a third accepted in this round, fds has 5 entries and i =
            // 2 needs index 6, so the third pair is kept untouched.
            if (2 + 2 * i >= fds.size()) {
                kept.push_back(pairs[i]);
                continue;
            }
            bool alive = true;
            // If either side closes or fails, the pair ends and both its sockets are closed.
            // Partial sends are repeated until the chunk has gone through.
            for (int side = 0; side < 2 && alive; ++side) {
                if (!(fds[1 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int from = side == 0 ? pairs[i].client : pairs[i].server;
                const int to = side == 0 ? pairs[i].server : pairs[i].client;
                char buf[65536];
                const ssize_t n = read(from, buf, sizeof buf);
                if (n <= 0) {
                    alive = false;
                    break;
                }
                for (ssize_t done = 0; done < n && alive;) {
                    const ssize_t w = send(to, buf + done, size_t(n - done), MSG_NOSIGNAL);
                    alive = w > 0;
                    done += w > 0 ? w : 0;
                }
            }
            if (alive)
                kept.push_back(pairs[i]);
            else
                closePair(pairs[i]);
        }
        pairs = kept;
    }
    for (const Pair& p : pairs)
        closePair(p);
}

quint16 freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    quint16 port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

QByteArray peopleLdif(int people, bool outsized)
{
    // Adds the base entry, the people unit and the two reader accounts first, then the fixed
    // people, then the oversized entries if asked for, then the generated people.
    QByteArray ldif = "dn: dc=example,dc=org\nobjectClass: dcObject\nobjectClass: organization\n"
                      "o: Example\ndc: example\n\n"
                      "dn: ou=people,dc=example,dc=org\nobjectClass: organizationalUnit\n"
                      "ou: people\n\n";
    ldif += "dn: " + QByteArray(Slapd::kReaderDn) +
            "\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\ncn: reader\n"
            "userPassword: " +
            Slapd::kReaderPassword + "\n\n";
    ldif += "dn: " + QByteArray(Slapd::kSmallReaderDn) +
            "\nobjectClass: organizationalRole\nobjectClass: simpleSecurityObject\ncn: small\n"
            "userPassword: " +
            Slapd::kSmallReaderPassword + "\n\n";
    // Values other than ASCII go in base64, as LDIF wants.
    auto b64 = [](const QString& s) { return ":: " + s.toUtf8().toBase64(); };
    // An attribute name followed by ":: " marks a base64 value, so "cn" + b64(...) gives cn:: and
    // the encoded name.
    ldif += "dn: uid=anna,ou=people,dc=example,dc=org\nobjectClass: inetOrgPerson\n"
            "objectClass: officePhones\nuid: anna\ncn" +
            b64(QStringLiteral("Anna Müller")) + "\ndisplayName" +
            b64(QStringLiteral("Anna Müller")) + "\ngivenName: Anna\nsn" +
            b64(QStringLiteral("Müller")) +
            "\nmail: anna.mueller@example.org\ntelephoneNumber: +49 30 1234-56\n"
            "mobile: +49 170 5550101\nhomePhone: +49 30 7654321\nipPhone: 2156\n"
            "otherTelephone: +49 40 998877\notherTelephone: +49 40 998878\n\n";
    ldif += "dn: uid=joerg,ou=people,dc=example,dc=org\nobjectClass: inetOrgPerson\n"
            "objectClass: officePhones\nuid: joerg\ncn" +
            b64(QStringLiteral("Jörg Öztürk")) + "\ngivenName" + b64(QStringLiteral("Jörg")) +
            "\nsn" + b64(QStringLiteral("Öztürk")) + "\nmobile: +49 171 2223334\n\n";
    // The names and numbers below hold characters such as *, ## and a missing number, which
    // searches and filters must cope with.
    ldif += person("stern", "Bernd", "*Stern", "telephoneNumber: +49 30 1111-22\n");
    ldif += person("hash", "Hash", "Marker", "ipPhone: 1234##9\n");
    ldif += person("nonumber", "Anna", "Ohnenummer", "mail: anna.o@example.org\n");
    if (outsized) {
        // Values of repeated text: a substring index makes few keys of them.
        auto longNumber = [](qsizetype bytes) {
            QByteArray n;
            while (n.size() < bytes)
                n += "+49 30 1234 ";
            // Repeats the 12-byte text and cuts it to size. For 200000 bytes the cut ends in "+49
            // 30 1" and keeps its full length. 1500000 is an exact multiple of 12, so the trailing
            // blank is trimmed and the value is 1499999 bytes long.
            return n.left(bytes).trimmed();
        };
        QByteArray many;
        // One entry with 5000 numbers, +49 89 77 0000 to +49 89 77 4999.
        for (int i = 0; i < 5000; ++i)
            many +=
                "telephoneNumber: +49 89 77 " + QByteArray::number(i).rightJustified(4, '0') + '\n';
        ldif += person("many", "Many", "Numbers", many);
        ldif += person("long", "Long", "Value",
                       "telephoneNumber: " + longNumber(200000) + "\nmobile: +49 171 7654321\n");
        for (int i = 1; i <= 6; ++i)
            ldif += person("wide" + QByteArray::number(i), "Wide", "Entry " + QByteArray::number(i),
                           "telephoneNumber: " + longNumber(200000) + '\n');
        ldif += person("giant", "Giant", "Value", "telephoneNumber: " + longNumber(1500000) + '\n');
    }
    static const char* const given[] = {
        "Adam",  "Berta",  "Carl",  "Dora", "Emil", "Frida", "Gustav", "Hanna", "Ida",   "Jakob",
        "Klara", "Ludwig", "Marta", "Nils", "Olga", "Paul",  "Quirin", "Rosa",  "Simon", "Tilda"};
    for (int i = 0; i < people; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray g = given[i % 20];
        ldif += person("p" + n, g, "Person" + n,
                       "telephoneNumber: +49 30 5" + n.rightJustified(5, '0') +
                           "\nmail: " + g.toLower() + ".p" + n + "@example.org\n");
    }
    return ldif;
}

bool Slapd::available()
{
    return QFileInfo(QString::fromLatin1(kSlapd)).isExecutable() &&
           QFileInfo(QString::fromLatin1(kSlapadd)).isExecutable() &&
           QFileInfo::exists(QString::fromLatin1(kSchemaDir) + "/inetorgperson.schema");
}

Slapd::Slapd(Options options) : m_options(options) {}

Slapd::~Slapd()
{
    // A server that was never started has no process to end.
    if (!m_process)
        return;
    // A paused server is resumed before it is killed; the unique_ptr then deletes the QProcess.
    resume();
    m_process->kill();
    m_process->waitForFinished(5000);
}

bool Slapd::makeCertificates(QString* error)
{
    return makeTestCertificates(m_dir.path(), QStringLiteral("Zelpho Test CA"),
                                QStringLiteral("IP:127.0.0.1"), m_options.tls == Tls::Trusted,
                                error);
}

bool Slapd::start(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString d = m_dir.path();
    QDir().mkpath(d + "/db");
    // With Tls::None no certificates are made, and neither the TLS lines nor an ldaps URL are
    // added below.
    if (m_options.tls != Tls::None && !makeCertificates(error))
        return false;
    QByteArray conf;
    for (const char* s : {"core", "cosine", "inetorgperson"})
        conf += "include " + QByteArray(kSchemaDir) + '/' + s + ".schema\n";
    writeFile(d + "/office.schema", kOfficeSchema);
    conf += "include " + QFile::encodeName(d) + "/office.schema\n";
    conf += "modulepath /usr/lib/ldap\nmoduleload back_mdb\n";
    conf += "pidfile " + QFile::encodeName(d) + "/slapd.pid\n";
    if (m_options.tls != Tls::None)
        conf += "TLSCertificateFile " + QFile::encodeName(d) + "/server.pem\n" +
                "TLSCertificateKeyFile " + QFile::encodeName(d) + "/server.key\n";
    // The maxsize of 268435456 bytes, 256 MiB, sets the size limit of the mdb database.
    conf += "database mdb\nmaxsize 268435456\nsuffix \"dc=example,dc=org\"\n"
            "rootdn \"cn=admin,dc=example,dc=org\"\ndirectory " +
            QFile::encodeName(d) +
            "/db\n"
            // Substring indexes, as a directory that is searched by name has.
            "index objectClass eq\n"
            "index cn,sn,givenName,displayName,mail,telephoneNumber,mobile,homePhone,ipPhone,"
            "otherTelephone eq,sub\n";
    // Only the reader accounts may read; anonymous users see nothing.
    conf += "access to attrs=userPassword by anonymous auth by * none\n"
            "access to * by dn.exact=\"" +
            QByteArray(kReaderDn) + "\" read by dn.exact=\"" + kSmallReaderDn +
            "\" read by * none\n"
            "limits dn.exact=\"" +
            kSmallReaderDn + "\" size=" + QByteArray::number(kSmallLimit) + "\n";
    writeFile(d + "/slapd.conf", conf);
    writeFile(d + "/people.ldif", peopleLdif(m_options.people, m_options.outsized));
    // slapadd loads the LDIF into the database before slapd runs, and may take up to 60 s.
    const ProcessRun add = runProcess(QString::fromLatin1(kSlapadd),
                                      {"-q", "-f", d + "/slapd.conf", "-l", d + "/people.ldif"},
                                      QProcessEnvironment::systemEnvironment(), 60000);
    if (add.exitCode != 0) {
        *error = QStringLiteral("slapadd: ") + add.err;
        return false;
    }
    // The port is free when chosen; another program may take it before the
    // server does, so try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt picks fresh ports. With TLS, both URLs go into one -h argument, separated
        // by a blank.
        m_port = freeLoopbackPort();
        QString urls = uri() + '/';
        if (m_options.tls != Tls::None) {
            m_tlsPort = freeLoopbackPort();
            urls += ' ' + ldapsUri() + '/';
        }
        m_process = std::make_unique<QProcess>();
        // slapd's standard error goes to the test's own output, and its standard output is
        // dropped.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->setStandardOutputFile(QProcess::nullDevice());
#ifdef __linux__
        // A test that dies of a fatal error takes its server with it.
        m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
        // -d keeps slapd in the foreground, so QProcess follows the real server process.
        m_process->start(QString::fromLatin1(kSlapd),
                         {"-f", d + "/slapd.conf", "-h", urls, "-d", "0"});
        // If the program cannot be launched at all, start() fails at once without another attempt.
        if (!m_process->waitForStarted(5000)) {
            *error = QStringLiteral("slapd does not start");
            return false;
        }
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            // A TLS port of 0 skips its check, so without TLS only the plain port must accept.
            if (canConnect(m_port) && (m_tlsPort == 0 || canConnect(m_tlsPort)))
                return true;
            QThread::msleep(20);
        }
        // If the process exited or stayed too slow, it is killed and the loop tries again with new
        // ports.
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    *error = QStringLiteral("slapd did not take connections");
    m_process.reset();
    return false;
}

QString Slapd::uri() const
{
    return QStringLiteral("ldap://127.0.0.1:%1").arg(m_port);
}

QString Slapd::ldapsUri() const
{
    return QStringLiteral("ldaps://127.0.0.1:%1").arg(m_tlsPort);
}

QString Slapd::caFile() const
{
    return m_dir.path() + "/ca.pem";
}

void Slapd::pause()
{
    if (!m_process || m_paused)
        return;
    const qint64 pid = m_process->processId();
    ::kill(static_cast<pid_t>(pid), SIGSTOP);
    m_paused = true;
    // The signal stops each thread on its way; wait (bounded) until every
    // one has, so no request slips through after this returns.
    const QDeadlineTimer deadline(3000);
    // Each thread's stat file has its state two bytes after the last closing parenthesis, and T
    // means stopped. Using the last parenthesis copes with thread names that contain one. A stat
    // file that cannot be read counts as not stopped. When the task folder cannot be listed, the
    // list is empty and pause() returns at once.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    while (!deadline.hasExpired()) {
        bool allStopped = true;
        for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray stat = fileBytes(tasks.filePath(t) + "/stat");
            const qsizetype close = stat.lastIndexOf(')');
            if (close < 0 || stat.size() < close + 3 || stat[close + 2] != 'T')
                allStopped = false;
        }
        if (allStopped)
            return;
        QThread::msleep(5);
    }
}

void Slapd::resume()
{
    // Sends SIGCONT only after a pause(), and clears the flag so the destructor does not send it
    // again.
    if (m_process && m_paused) {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGCONT);
        m_paused = false;
    }
}

} // namespace zelpho::testing
