/*
 * Runs a Radicale CardDAV server for tests, and a relay that passes TCP connections to any
 * loopback server and can cut them off. All of Radicale's files live in one temporary folder.
 * Books and cards can be written straight into that folder before start(). start() then makes the
 * certificates and the htpasswd logins, writes a configuration, launches the server, reads its log
 * for the port the kernel chose, and warms every book with a PROPFIND. While the server runs,
 * put() and remove() change cards over HTTPS through curl, and pause() and resume() freeze and
 * thaw it with signals. CuttingRelay accepts on its own loopback port, runs one detached thread
 * per connection and can close a connection once it has passed a set number of server bytes.
 */
#include "radicale.h"

#include "files.h"
#include "process.h"
#include "testca.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace zelpho::testing {
namespace {

// Escapes backslashes first and quotes second, so the backslashes added for quotes are not doubled
// again. For example, a"b\c becomes "a\"b\\c".
QByteArray curlQuoted(const QString& text)
{
    QByteArray out = text.toUtf8();
    out.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + out + '"';
}

} // namespace

// Looks each tool up on PATH and fails on the first one it cannot find; nothing here runs the
// tools.
bool Radicale::available()
{
    for (const char* tool : {"radicale", "htpasswd", "openssl", "curl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

Radicale::Radicale(Tls tls) : m_tls(tls) {}

Radicale::~Radicale()
{
    // Does nothing when the server was never started or is already stopped.
    stop();
}

QString Radicale::storage() const
{
    // This folder lies inside the store folder that start() gives as filesystem_folder, so books
    // written here before start() are the ones the server serves.
    return m_dir.filePath(QStringLiteral("store/collection-root"));
}

QString Radicale::caFile() const
{
    return m_dir.filePath(QStringLiteral("ca.pem"));
}

QString Radicale::url() const
{
    // m_port is 0 until start() has read the port from the log, so before that the URL carries
    // port 0.
    return QStringLiteral("https://127.0.0.1:%1/").arg(m_port);
}

// Lines end in CRLF. N takes the last word of name as the family name and the first word as the
// given name, so "Anna Maria Schulz" gives N:Schulz;Anna;;; and a one-word name fills both fields.
// extra is inserted as it is before END:VCARD and must bring its own CRLF line ends.
QByteArray Radicale::card(const QString& uid, const QString& name, const QStringList& numbers,
                          const QByteArray& extra)
{
    const QStringList parts = name.split(u' ');
    QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid.toUtf8() +
                     "\r\nFN:" + name.toUtf8() + "\r\nN:" + parts.last().toUtf8() + ';' +
                     parts.first().toUtf8() + ";;;\r\n";
    for (const QString& n : numbers)
        out += "TEL;TYPE=WORK,VOICE:" + n.toUtf8() + "\r\n";
    return out + extra + "END:VCARD\r\n";
}

// mkpath also succeeds when the folder already exists, so a second call only rewrites the props
// file. displayName is spliced into the JSON without escaping.
bool Radicale::addBook(const QString& user, const QString& book, const QString& displayName)
{
    const QString dir = storage() + u'/' + user + u'/' + book;
    return QDir().mkpath(dir) && writeFile(dir + QStringLiteral("/.Radicale.props"),
                                           "{\"D:displayname\": \"" + displayName.toUtf8() +
                                               "\", \"tag\": \"VADDRESSBOOK\"}");
}

// The book's folder is not created here; addBook() makes it.
bool Radicale::addCard(const QString& user, const QString& book, const QString& uid,
                       const QString& name, const QStringList& numbers, const QByteArray& extra)
{
    return writeFile(storage() + u'/' + user + u'/' + book + u'/' + uid + QStringLiteral(".vcf"),
                     card(uid, name, numbers, extra));
}

// Numbers the cards from 1 to count, zero-padded to at least four digits. With prefix "Test", card
// 7 gets uid test0007, name "Test 0007" and number +49 30 50007. The loop stops at the first
// failed write, and the cards written before it stay on disk.
bool Radicale::addCards(const QString& user, const QString& book, const QString& prefix, int count)
{
    for (int i = 1; i <= count; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        if (!addCard(user, book, prefix.toLower() + n, prefix + u' ' + n,
                     {QStringLiteral("+49 30 5") + n}))
            return false;
    }
    return true;
}

bool Radicale::makeCertificates(QString* error)
{
    // The certificate names both the address and localhost, so a client may connect by either
    // name.
    return makeTestCertificates(m_dir.path(), QStringLiteral("Zelpho Test CardDAV CA"),
                                QStringLiteral("IP:127.0.0.1,DNS:localhost"), m_tls == Tls::Trusted,
                                error);
}

bool Radicale::start(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // d ends in a slash, so the file names below are appended to it directly.
    const QString d = m_dir.path() + '/';
    QDir().mkpath(storage());
    if (!makeCertificates(error))
        return false;
    // Logins as a user makes them: bcrypt, the password from standard input.
    for (const auto& [user, password] :
         {std::pair{kUser, kPassword}, {kOtherUser, kOtherPassword}}) {
        QProcess htpasswd;
        QStringList args{"-i", "-B"};
        // -c creates a new file. It is passed only while no users file exists, so the second user
        // is added to the file instead of replacing the first.
        if (!QFile::exists(d + "users"))
            args << "-c";
        htpasswd.start(QStringLiteral("htpasswd"), args << d + "users" << user);
        // -i makes htpasswd read the password from standard input, where the newline ends it.
        htpasswd.write(QByteArray(password) + '\n');
        htpasswd.closeWriteChannel();
        if (!htpasswd.waitForFinished(20000) || htpasswd.exitCode() != 0) {
            *error = QStringLiteral("htpasswd: ") +
                     QString::fromLocal8Bit(htpasswd.readAllStandardError());
            return false;
        }
    }
    // Port 0 lets the kernel choose a free port, which the server then reports in its log.
    // owner_only lets each user reach only their own collections.
    const QByteArray conf =
        "[server]\nhosts = 127.0.0.1:0\nssl = True\ncertificate = " + QFile::encodeName(d) +
        "server.pem\nkey = " + QFile::encodeName(d) +
        "server.key\n[auth]\ntype = htpasswd\nhtpasswd_filename = " + QFile::encodeName(d) +
        "users\nhtpasswd_encryption = bcrypt\n"
        "[rights]\ntype = owner_only\n[storage]\nfilesystem_folder = " +
        QFile::encodeName(d) + "store\n[logging]\nlevel = info\n";
    writeFile(d + "radicale.conf", conf);
    m_process = std::make_unique<QProcess>();
    m_process->setStandardOutputFile(QProcess::nullDevice());
    // The loop below looks for the port in this file, so standard error is sent here.
    m_process->setStandardErrorFile(d + "radicale.log");
#ifdef __linux__
    // A test that dies of a fatal error takes its server with it.
    m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    m_process->start(QStringLiteral("radicale"), {"--config", d + "radicale.conf"});
    if (!m_process->waitForStarted(5000)) {
        *error = QStringLiteral("radicale does not start");
        return false;
    }
    // It names the port the kernel gave it.
    static const QRegularExpression listening(
        QStringLiteral("Listening on '\\[127\\.0\\.0\\.1\\]:(\\d+)'"));
    const QDeadlineTimer deadline(20000);
    // Rereads the whole log every 20 ms until the port line and the ready line both appear, the
    // process exits, or 20 s pass.
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        QFile log(d + "radicale.log");
        if (log.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(log.readAll());
            const QRegularExpressionMatch m = listening.match(text);
            // Waiting for the ready line as well as the port line keeps start() from returning
            // between the bind and the moment the server takes requests.
            if (m.hasMatch() && text.contains(QLatin1String("Radicale server ready"))) {
                m_port = quint16(m.captured(1).toUInt());
                // If warm() fails, start() fails too, but the process is left running; the
                // destructor stops it.
                return warm(error);
            }
        }
        QThread::msleep(20);
    }
    // When the process exits or the 20 s pass, the last 2000 bytes of the log become the error and
    // the server is killed.
    QFile log(d + "radicale.log");
    log.open(QIODevice::ReadOnly);
    *error =
        QStringLiteral("radicale did not start: ") + QString::fromUtf8(log.readAll().right(2000));
    stop();
    return false;
}

// The server reads each card of a book once and keeps what it read; a
// book filled on disk is read here, as a server in use has its books, so
// the clients under test do not wait for it.
bool Radicale::warm(QString* error)
{
    // Each subfolder of a user's folder counts as one book. Each book gets a Depth 1 PROPFIND for
    // ETags, sent as its owner, and only 207 counts as success. The timeout is 300000 ms, five
    // minutes, because a book of thousands of cards is read in full here. A user with no folder
    // yields no books.
    for (const char* user : {kUser, kOtherUser})
        for (const QString& book : QDir(storage() + u'/' + QString::fromUtf8(user))
                                       .entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            int status = 0;
            if (!curl({"-X", "PROPFIND", "-H", "Depth: 1", "--data",
                       "<propfind xmlns=\"DAV:\"><prop><getetag/></prop></propfind>",
                       url() + QString::fromUtf8(user) + u'/' + book + u'/'},
                      &status, user, 300000) ||
                status != 207) {
                *error =
                    QStringLiteral("the book %1 cannot be read: HTTP %2").arg(book).arg(status);
                return false;
            }
        }
    return true;
}

void Radicale::stop()
{
    if (!m_process)
        return;
    resume();
    m_process->kill();
    m_process->waitForFinished(5000);
    // reset() drops the process, so a second stop() returns at once.
    m_process.reset();
}

void Radicale::pause()
{
    // The flag keeps repeated calls from sending more signals and tells resume() and stop() that
    // SIGCONT is due. Unlike Slapd::pause(), this does not wait until every thread has stopped.
    if (m_process && !m_paused) {
        ::kill(pid_t(m_process->processId()), SIGSTOP);
        m_paused = true;
    }
}

void Radicale::resume()
{
    if (m_process && m_paused) {
        ::kill(pid_t(m_process->processId()), SIGCONT);
        m_paused = false;
    }
}

bool Radicale::curl(const QStringList& args, int* status, const char* user, int timeoutMs)
{
    // The login from a file, not the command line.
    const QString config = m_dir.filePath(QStringLiteral("curl.conf"));
    // Compares the contents of the strings, not the pointers. Any user other than kUser gets
    // kOtherPassword.
    const char* password = QByteArray(user) == kUser ? kPassword : kOtherPassword;
    // The quoting keeps the blanks, quotes and semicolon of kPassword intact in curl's
    // configuration.
    writeFile(config,
              "user = " + curlQuoted(QString::fromUtf8(user) + u':' + QString::fromUtf8(password)) +
                  "\n");
    // -o /dev/null drops the response body and -w makes curl print only the status code, which is
    // parsed from standard output. When there is no output, the status is 0.
    const ProcessRun run = runProcess(QStringLiteral("curl"),
                                      QStringList{"-s", "-K", config, "--cacert", caFile(), "-o",
                                                  "/dev/null", "-w", "%{http_code}"} +
                                          args,
                                      QProcessEnvironment::systemEnvironment(), timeoutMs);
    *status = run.out.trimmed().toInt();
    // Only curl's own success is returned here, so the callers check the HTTP status themselves.
    return run.exitCode == 0;
}

bool Radicale::put(const QString& book, const QString& uid, const QString& name,
                   const QStringList& numbers, const QByteArray& extra)
{
    const QString file = m_dir.filePath(QStringLiteral("put.vcf"));
    writeFile(file, card(uid, name, numbers, extra));
    int status = 0;
    // --data-binary sends the file exactly as written, so its CRLF line ends arrive unchanged. The
    // card is always sent as kUser.
    return curl({"-X", "PUT", "-H", "Content-Type: text/vcard; charset=utf-8", "--data-binary",
                 "@" + file, url() + kUser + u'/' + book + u'/' + uid + ".vcf"},
                &status) &&
           status >= 200 && status < 300;
}

bool Radicale::remove(const QString& book, const QString& uid)
{
    int status = 0;
    // Any 2xx status counts as success. If curl itself fails, the result is false whatever the
    // status.
    return curl({"-X", "DELETE", url() + kUser + u'/' + book + u'/' + uid + ".vcf"}, &status) &&
           status >= 200 && status < 300;
}

CuttingRelay::CuttingRelay(quint16 target) : m_target(target)
{
    // Binding with port 0 lets the kernel choose the port. If bind, listen or getsockname fails,
    // m_port stays 0, and the thread still starts.
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        listen(m_listen, 64) == 0 &&
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        m_port = ntohs(a.sin_port);
    // The thread captures this, so the destructor must join it before the object goes away.
    m_thread = std::thread([this] { serve(); });
}

CuttingRelay::~CuttingRelay()
{
    m_stop = true;
    // Joining the accept thread ends new connections. The connection threads are detached, so the
    // loop waits at most 100 × 20 ms = 2 s for m_running to reach 0.
    m_thread.join();
    // The connections' threads look at m_stop every 100 ms.
    for (int i = 0; i < 100 && m_running > 0; ++i)
        QThread::msleep(20);
    close(m_listen);
}

QString CuttingRelay::url() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(m_port);
}

void CuttingRelay::serve()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // The 100 ms timeout means m_stop is noticed within that time.
        if (poll(&p, 1, 100) <= 0)
            continue;
        const int client = accept(m_listen, nullptr, nullptr);
        if (client < 0)
            continue;
        // The count goes up before the thread starts, so the destructor cannot miss a connection
        // that has just been accepted.
        ++m_running;
        std::thread([this, client] {
            pass(client);
            --m_running;
        }).detach();
    }
}

void CuttingRelay::pass(int client)
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(m_target);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Each client gets a fresh connection to the target. If that connection fails, both sockets
    // are closed.
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(server);
        close(client);
        return;
    }
    // m_cut is read once per connection, so setCut() affects only connections whose thread starts
    // later.
    const qint64 cut = m_cut;
    qint64 fromServer = 0;
    char buffer[16384];
    bool open = true;
    // Copies whichever side is readable to the other side. End of file or an error on either side
    // ends the connection, and the closes below end both directions.
    while (open && !m_stop) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(p, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int from = p[i].fd;
            const int to = from == client ? server : client;
            ssize_t n = read(from, buffer, sizeof buffer);
            if (n <= 0) {
                open = false;
                break;
            }
            // Reaching the cut exactly also ends the connection. With cut 1000, 900 bytes already
            // passed and a read of 300, only 100 bytes go on. With 700 already passed, all 300 go
            // on and the connection then closes.
            if (from == server && cut > 0 && fromServer + n >= cut) {
                // Half of what would pass the cut goes on, then nothing more.
                n = std::max<ssize_t>(0, ssize_t(cut - fromServer));
                // A short write counts as nothing passed, but the cut is still counted.
                if (n > 0 && write(to, buffer, size_t(n)) != n)
                    n = 0;
                ++m_cuts;
                open = false;
                break;
            }
            if (from == server)
                fromServer += n;
            // Repeats partial writes until the whole chunk has gone through.
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = write(to, buffer + done, size_t(n - done));
                if (w <= 0) {
                    open = false;
                    break;
                }
                done += w;
            }
        }
    }
    close(server);
    close(client);
}

} // namespace zelpho::testing
