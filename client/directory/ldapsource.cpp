#include "client/directory/ldapsource.h"

#include "client/directory/ldapfilter.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QUrl>

#include <ldap.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

namespace zelpho::directory {

namespace {

timeval toTimeval(std::chrono::milliseconds ms)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    return tv;
}

QString seconds(std::chrono::milliseconds ms)
{
    return QString::number(static_cast<double>(ms.count()) / 1000.0, 'g', 3);
}

QString ldapError(int rc)
{
    return QString::fromUtf8(ldap_err2string(rc));
}

std::atomic<int> g_attemptsRunning = 0;

// The library writes with write(2): a server that closed the connection (or
// a socket the guard shut down) would end the program with SIGPIPE. The
// signal is blocked while the library is called, and one raised meanwhile
// is taken off the thread before the mask is restored. (Where the system
// has SO_NOSIGPIPE it is set on the socket as well.)
class NoSigpipe
{
public:
    NoSigpipe()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~NoSigpipe()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!m_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            int taken = 0;
            sigwait(&m_pipe, &taken); // pending: returns at once
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
};

QString tlsRefused(const QString& uri)
{
    return QStringLiteral("%1: the secure connection was refused: the server's certificate "
                          "could not be verified (not signed by a trusted authority, not for "
                          "this host, or expired)")
        .arg(uri);
}

} // namespace

// One attempt to connect, shared by the thread that makes it, the guard that
// bounds its TLS handshake and the source that asked for it; whichever ends
// last frees it. OpenLDAP 2.5 bounds the TCP connect (LDAP_OPT_NETWORK_TIMEOUT)
// and the StartTLS answer (LDAP_OPT_TIMEOUT), but waits in a TLS handshake
// for as long as the server keeps the connection open without a word: the
// guard shuts that socket down at the limit, and the library's handshake
// fails at once.
struct LdapAttempt
{
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable changed;
    LdapSource* owner = nullptr; // null once the source is gone
    Clock::time_point started = Clock::now();
    std::chrono::milliseconds limit{2000};
    int fd = -1; // the socket while the attempt has one
    Clock::time_point handshakeEnds = Clock::time_point::max(); // while one runs
    bool handshakeCut = false; // the guard ended a handshake at the limit
    bool abandoned = false;    // nobody waits for it: stop
    bool finished = false;     // the worker is done with the library

    // Ends whatever waits on the socket. The caller holds the mutex, and the
    // socket is known only from its connect to its close, so the number never
    // names another file.
    void cutLocked()
    {
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    void abandon()
    {
        std::lock_guard lock(mutex);
        abandoned = true;
        owner = nullptr;
        cutLocked();
        changed.notify_all();
    }
};

namespace {

// The library tells the attempt its socket once the TCP connection stands and
// before it closes it; the TLS handshake's start, in both ways to TLS, starts
// the guard's clock.
struct ConnectWatch
{
    ldap_conncb cb{};
    std::shared_ptr<LdapAttempt> attempt;
    std::atomic<bool> tcpConnected = false;
};

int onConnected(LDAP*, Sockbuf* sb, LDAPURLDesc*, sockaddr*, ldap_conncb* cb)
{
    auto* watch = static_cast<ConnectWatch*>(cb->lc_arg);
    watch->tcpConnected = true;
    int fd = -1;
    ber_sockbuf_ctrl(sb, LBER_SB_OPT_GET_FD, &fd);
#ifdef SO_NOSIGPIPE
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    LdapAttempt& attempt = *watch->attempt;
    std::lock_guard lock(attempt.mutex);
    attempt.fd = fd;
    if (attempt.abandoned)
        attempt.cutLocked();
    return 0;
}

void onClosed(LDAP*, Sockbuf*, ldap_conncb* cb)
{
    LdapAttempt& attempt = *static_cast<ConnectWatch*>(cb->lc_arg)->attempt;
    std::lock_guard lock(attempt.mutex);
    attempt.fd = -1;
    attempt.handshakeEnds = LdapAttempt::Clock::time_point::max();
}

int onTlsHandshake(LDAP*, void*, void*, void* arg)
{
    auto& attempt = *static_cast<LdapAttempt*>(arg);
    std::lock_guard lock(attempt.mutex);
    attempt.handshakeEnds = LdapAttempt::Clock::now() + attempt.limit;
    attempt.changed.notify_all();
    return 0;
}

// Until the attempt is finished: a handshake past its end is cut.
void guard(const std::shared_ptr<LdapAttempt>& attempt)
{
    std::unique_lock lock(attempt->mutex);
    while (!attempt->finished) {
        const auto ends = attempt->handshakeEnds;
        if (ends == LdapAttempt::Clock::time_point::max()) {
            attempt->changed.wait(lock);
        } else if (attempt->changed.wait_until(lock, ends) == std::cv_status::timeout &&
                   attempt->handshakeEnds == ends) {
            attempt->handshakeCut = true;
            attempt->handshakeEnds = LdapAttempt::Clock::time_point::max();
            attempt->cutLocked();
        }
    }
}

// Opens one connection: the first of `config.uris` that answers, secured as
// asked. Blocking, each step bounded by the attempt's limit; runs on a worker
// thread.
std::shared_ptr<LDAP> connectDirectory(const LdapConfig& config,
                                       const std::shared_ptr<LdapAttempt>& attempt, QString* error)
{
    const std::chrono::milliseconds limit = attempt->limit;
    QStringList failures;
    for (const QString& uri : config.uris) {
        {
            std::lock_guard lock(attempt->mutex);
            if (attempt->abandoned)
                break;
            attempt->handshakeCut = false;
        }
        LDAP* raw = nullptr;
        if (ldap_initialize(&raw, uri.toUtf8().constData()) != LDAP_SUCCESS || !raw) {
            failures += QStringLiteral("%1: not a directory address").arg(uri);
            continue;
        }
        // The library keeps the watch until the connection is closed.
        auto watch = std::make_shared<ConnectWatch>();
        watch->attempt = attempt;
        std::shared_ptr<LDAP> ld(raw, [watch](LDAP* l) {
            NoSigpipe noSigpipe;
            ldap_unbind_ext(l, nullptr, nullptr);
        });
        const int version = LDAP_VERSION3;
        ldap_set_option(raw, LDAP_OPT_PROTOCOL_VERSION, &version);
        ldap_set_option(raw, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
        const timeval tv = toTimeval(limit);
        ldap_set_option(raw, LDAP_OPT_NETWORK_TIMEOUT, &tv);
        ldap_set_option(raw, LDAP_OPT_TIMEOUT, &tv);
        const bool ldaps = uri.startsWith(QLatin1String("ldaps:"), Qt::CaseInsensitive);
        if (ldaps || config.startTls) {
            // The certificate is always checked: its chain against the CA
            // file (or the system's authorities) and its name against the host.
            const int demand = LDAP_OPT_X_TLS_DEMAND;
            ldap_set_option(raw, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
            if (!config.caFile.isEmpty()) {
                const QByteArray ca = config.caFile.toUtf8();
                ldap_set_option(raw, LDAP_OPT_X_TLS_CACERTFILE, ca.constData());
            }
            const int server = 0;
            if (ldap_set_option(raw, LDAP_OPT_X_TLS_NEWCTX, &server) != LDAP_OPT_SUCCESS) {
                failures +=
                    QStringLiteral("%1: the certificate authorities in \"%2\" cannot be read")
                        .arg(uri, config.caFile);
                continue;
            }
            ldap_set_option(raw, LDAP_OPT_X_TLS_CONNECT_CB,
                            reinterpret_cast<void*>(&onTlsHandshake));
            ldap_set_option(raw, LDAP_OPT_X_TLS_CONNECT_ARG, attempt.get());
        }
        watch->cb.lc_add = onConnected;
        watch->cb.lc_del = onClosed;
        watch->cb.lc_arg = watch.get();
        ldap_set_option(raw, LDAP_OPT_CONNECT_CB, &watch->cb);

        // A step that fails at its bound timed out, whatever the library
        // calls it (a TLS handshake that never ends is not a bad certificate).
        const auto started = std::chrono::steady_clock::now();
        auto stepDone = [&] {
            std::lock_guard lock(attempt->mutex);
            attempt->handshakeEnds = LdapAttempt::Clock::time_point::max();
            return attempt->handshakeCut;
        };
        auto timedOut = [&](int rc, bool cut) {
            return cut || rc == LDAP_TIMEOUT ||
                   std::chrono::steady_clock::now() - started >= limit * 9 / 10;
        };
        const QString noAnswer =
            QStringLiteral("%1: did not answer within %2 s").arg(uri, seconds(limit));
        int rc = ldap_connect(raw);
        bool cut = stepDone();
        if (rc != LDAP_SUCCESS) {
            failures += timedOut(rc, cut) ? noAnswer
                        : watch->tcpConnected && ldaps
                            ? tlsRefused(uri)
                            : QStringLiteral("%1: cannot be reached (%2)").arg(uri, ldapError(rc));
            continue;
        }
        if (config.startTls && !ldaps) {
            rc = ldap_start_tls_s(raw, nullptr, nullptr);
            cut = stepDone();
            if (rc != LDAP_SUCCESS) {
                failures +=
                    timedOut(rc, cut) ? noAnswer
                    : rc == LDAP_CONNECT_ERROR
                        ? tlsRefused(uri)
                        : QStringLiteral("%1: StartTLS refused: %2").arg(uri, ldapError(rc));
                continue;
            }
        }
        std::lock_guard lock(attempt->mutex);
        if (attempt->abandoned)
            break;
        // From here the connection is the source's, on its own thread: the
        // attempt forgets the socket.
        attempt->fd = -1;
        return ld;
    }
    *error = failures.join(QLatin1String("; "));
    return nullptr;
}

} // namespace

int LdapSource::attemptsRunning()
{
    return g_attemptsRunning.load();
}

LdapSource::LdapSource(LdapConfig config, QObject* parent, std::chrono::milliseconds timeLimit)
    : QObject(parent), m_config(std::move(config)), m_timeLimit(timeLimit)
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &LdapSource::onDeadline);
}

LdapSource::~LdapSource()
{
    if (m_worker) {
        // Nothing waits for the attempt: its socket is shut down, so a
        // handshake under way fails at once. The thread is given a moment to
        // leave the library, so that a program ending now does not take the
        // library's state away under it; a name lookup or a TCP connect,
        // which cannot be cut short, is not waited for.
        m_worker->abandon();
        std::unique_lock lock(m_worker->mutex);
        m_worker->changed.wait_for(lock, std::chrono::milliseconds(250),
                                   [this] { return m_worker->finished; });
    }
    m_done = nullptr;
    dropConnection();
}

void LdapSource::search(const QString& text, Done done)
{
    cancel();
    ++m_generation;
    m_filter = ldapSearchFilter(text);
    if (m_filter.isEmpty() || !m_config.enabled()) {
        const quint64 generation = m_generation;
        QTimer::singleShot(0, this, [this, generation, done = std::move(done)] {
            if (generation == m_generation)
                done({});
        });
        return;
    }
    m_done = std::move(done);
    m_result = {};
    m_people = 0;
    m_bytes = 0;
    m_longValues = 0;
    m_extraNumbers = 0;
    m_tooLarge = false;
    m_searchStarted = std::chrono::steady_clock::now();
    m_deadline.start(m_timeLimit);
    if (!m_ld)
        startConnecting();
    else if (m_bound)
        sendSearch();
    // else: the bind is under way and sends the search when it is done
}

void LdapSource::cancel()
{
    if (m_ld && m_searchId >= 0) {
        NoSigpipe noSigpipe;
        ldap_abandon_ext(m_ld.get(), m_searchId, nullptr, nullptr);
    }
    m_searchId = -1;
    m_done = nullptr;
    m_deadline.stop();
    ++m_generation;
}

void LdapSource::startConnecting()
{
    if (m_worker)
        return; // one attempt at a time; the search waits for it
    auto attempt = std::make_shared<LdapAttempt>();
    attempt->owner = this;
    attempt->limit = m_timeLimit;
    // Threads of their own, never joined: quitting must not wait for a
    // server, and a pool would be waited for when the program ends. The
    // guard outlives the worker by a moment and is counted for both.
    const QString noThread =
        QStringLiteral("The directory cannot be searched: no thread to connect");
    ++g_attemptsRunning;
    try {
        std::thread([attempt] {
            guard(attempt);
            --g_attemptsRunning;
        }).detach();
    } catch (const std::system_error&) {
        --g_attemptsRunning;
        finishLater({{}, noThread, false});
        return;
    }
    try {
        std::thread([attempt, config = m_config] {
            // Never restored: the thread ends with the attempt.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            QString error;
            std::shared_ptr<LDAP> ld = connectDirectory(config, attempt, &error);
            {
                std::lock_guard lock(attempt->mutex);
                if (attempt->owner)
                    QMetaObject::invokeMethod(
                        attempt->owner,
                        [owner = attempt->owner, attempt, ld, error] {
                            if (owner->m_worker == attempt)
                                owner->adopt(ld, error, attempt->started);
                        },
                        Qt::QueuedConnection);
            }
            ld.reset(); // closed here when nobody took it
            std::lock_guard lock(attempt->mutex);
            attempt->finished = true;
            attempt->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(attempt->mutex);
        attempt->finished = true; // the guard ends
        attempt->changed.notify_all();
        finishLater({{}, noThread, false});
        return;
    }
    m_worker = std::move(attempt);
}

void LdapSource::adopt(std::shared_ptr<LDAP> ld, const QString& error,
                       std::chrono::steady_clock::time_point attempted)
{
    m_worker.reset();
    if (!ld) {
        // An attempt made for an earlier search says nothing about the
        // server now: try again for this one, within its own time limit.
        if (m_done && attempted < m_searchStarted)
            startConnecting();
        else if (m_done)
            finish(error, false);
        return;
    }
    dropConnection();
    m_ld = std::move(ld);
    // Reads and writes never wait from here on: the notifier says when there
    // is something to read.
    Sockbuf* sb = nullptr;
    ldap_get_option(m_ld.get(), LDAP_OPT_SOCKBUF, &sb);
    if (sb) {
        ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_NONBLOCK, reinterpret_cast<void*>(1));
        // A message larger than a whole answer may be is refused from its
        // length, before the library reads or allocates it.
        ber_len_t largest = kMaxAnswerBytes;
        ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_MAX_INCOMING, &largest);
    }
    int fd = -1;
    ldap_get_option(m_ld.get(), LDAP_OPT_DESC, &fd);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LdapSource::readAnswers);
    if (m_config.bindDn.isEmpty()) {
        m_bound = true;
        if (m_done)
            sendSearch();
    } else {
        sendBind();
    }
}

void LdapSource::dropConnection()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_ld.reset();
    m_bound = false;
    m_bindId = -1;
    m_searchId = -1;
}

void LdapSource::sendBind()
{
    QByteArray password = m_config.password.toUtf8();
    berval cred{static_cast<ber_len_t>(password.size()), password.data()};
    int id = -1;
    NoSigpipe noSigpipe;
    const int rc = ldap_sasl_bind(m_ld.get(), m_config.bindDn.toUtf8().constData(),
                                  LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, &id);
    password.fill('\0');
    if (rc != LDAP_SUCCESS) {
        dropConnection();
        if (m_done)
            finishLater(
                {{},
                 QStringLiteral("The directory server cannot be reached: %1").arg(ldapError(rc)),
                 false});
        return;
    }
    m_bindId = id;
}

void LdapSource::sendSearch()
{
    QList<QByteArray> names{"displayName", "cn", "givenName", "sn"};
    for (const QString& a : ldapPhoneAttributes())
        names += a.toLatin1();
    std::vector<char*> attrs;
    for (QByteArray& n : names)
        attrs.push_back(n.data());
    attrs.push_back(nullptr);
    timeval limit = toTimeval(m_timeLimit);
    int id = -1;
    NoSigpipe noSigpipe;
    const int rc = ldap_search_ext(m_ld.get(), m_config.base.toUtf8().constData(),
                                   LDAP_SCOPE_SUBTREE, m_filter.constData(), attrs.data(), 0,
                                   nullptr, nullptr, &limit, kSizeLimit, &id);
    if (rc == LDAP_SUCCESS) {
        m_searchId = id;
        return;
    }
    // The server closed an idle connection: make it again once.
    dropConnection();
    if (rc == LDAP_SERVER_DOWN)
        startConnecting();
    else
        finishLater(
            {{}, QStringLiteral("The directory search failed: %1").arg(ldapError(rc)), false});
}

void LdapSource::readAnswers()
{
    QPointer<LdapSource> self(this);
    while (m_ld) {
        LDAPMessage* message = nullptr;
        timeval now{0, 0};
        int rc = 0;
        bool tooLarge = false;
        {
            NoSigpipe noSigpipe;
            rc = ldap_result(m_ld.get(), LDAP_RES_ANY, LDAP_MSG_ONE, &now, &message);
            // The library says ERANGE for a message over the bound; the
            // connection cannot go on after it either way.
            tooLarge = rc < 0 && errno == ERANGE;
        }
        if (rc == 0)
            return;
        if (rc < 0) {
            dropConnection();
            if (m_done) {
                m_tooLarge = m_tooLarge || tooLarge;
                finish(tooLarge ? QString()
                                : QStringLiteral("The directory server closed the connection"),
                       true);
            }
            return;
        }
        const bool goOn = handle(message);
        ldap_msgfree(message);
        if (!self)
            return;
        if (!goOn) {
            // Answers already read may wait in the library's buffer, where
            // the notifier does not see them.
            QTimer::singleShot(0, this, &LdapSource::readAnswers);
            return;
        }
    }
}

bool LdapSource::handle(void* msg)
{
    auto* message = static_cast<LDAPMessage*>(msg);
    const int id = ldap_msgid(message);
    switch (ldap_msgtype(message)) {
    case LDAP_RES_BIND: {
        if (id != m_bindId)
            return true;
        int code = LDAP_OTHER;
        ldap_parse_result(m_ld.get(), message, &code, nullptr, nullptr, nullptr, nullptr, 0);
        m_bindId = -1;
        if (code == LDAP_SUCCESS) {
            m_bound = true;
            if (m_done)
                sendSearch();
            return true;
        }
        dropConnection();
        if (m_done) {
            finish(QStringLiteral("The directory server refused the account %1: %2")
                       .arg(m_config.bindDn, ldapError(code)),
                   false);
            return false;
        }
        return true;
    }
    case LDAP_RES_SEARCH_ENTRY: {
        if (id != m_searchId)
            return true;
        if (++m_people > kSizeLimit) {
            // The server sends more than it was asked for: stop it here.
            finish({}, true);
            return false;
        }
        takeEntry(message);
        if (m_tooLarge) {
            finish({}, true);
            return false;
        }
        return true;
    }
    case LDAP_RES_SEARCH_RESULT: {
        if (id != m_searchId)
            return true;
        m_searchId = -1;
        int code = LDAP_OTHER;
        char* diagnostic = nullptr;
        ldap_parse_result(m_ld.get(), message, &code, nullptr, &diagnostic, nullptr, nullptr, 0);
        ldap_memfree(diagnostic);
        switch (code) {
        case LDAP_SUCCESS:
            finish({}, false);
            break;
        case LDAP_SIZELIMIT_EXCEEDED:
        case LDAP_TIMELIMIT_EXCEEDED:
        case LDAP_ADMINLIMIT_EXCEEDED:
            finish({}, true);
            break;
        default:
            finish(QStringLiteral("The directory search failed: %1").arg(ldapError(code)), false);
        }
        return false;
    }
    default:
        return true;
    }
}

void LdapSource::takeEntry(void* msg)
{
    auto* message = static_cast<LDAPMessage*>(msg);
    // The entry as the server sent it counts against the answer's bound.
    BerElement* ber = nullptr;
    berval dn{};
    if (ldap_get_dn_ber(m_ld.get(), message, &ber, &dn) == LDAP_SUCCESS && ber) {
        ber_len_t size = 0;
        ber_get_option(ber, LBER_OPT_TOTAL_BYTES, &size);
        m_bytes += qsizetype(size);
    }
    if (ber)
        ber_free(ber, 0);
    if (m_bytes > kMaxAnswerBytes) {
        m_tooLarge = true;
        return;
    }
    // A value is looked at only when it is short enough to be what it is
    // taken for; the longest UTF-8 character has 4 bytes.
    auto text = [&](const berval* v) -> std::optional<QString> {
        if (v->bv_len > ber_len_t(kMaxNumberLength) * 4)
            return std::nullopt;
        QString t = QString::fromUtf8(v->bv_val, qsizetype(v->bv_len)).trimmed();
        if (t.size() > kMaxNumberLength)
            return std::nullopt;
        return t;
    };
    auto first = [&](const char* attr) {
        QString value;
        if (berval** vals = ldap_get_values_len(m_ld.get(), message, attr)) {
            if (vals[0]) {
                if (std::optional<QString> t = text(vals[0]))
                    value = *t;
                else
                    ++m_longValues;
            }
            ldap_value_free_len(vals);
        }
        return value;
    };
    QString name = first("displayName");
    if (name.isEmpty())
        name = first("cn");
    if (name.isEmpty())
        name = (first("givenName") + QLatin1Char(' ') + first("sn")).trimmed();
    static const Kind kinds[] = {Kind::Work, Kind::Work, Kind::Mobile, Kind::Home, Kind::Other};
    const QStringList& attrs = ldapPhoneAttributes();
    int numbers = 0;
    for (int i = 0; i < attrs.size(); ++i) {
        berval** vals = ldap_get_values_len(m_ld.get(), message, attrs[i].toLatin1().constData());
        if (!vals)
            continue;
        for (berval** v = vals; *v; ++v) {
            if (numbers >= kMaxNumbersPerPerson) {
                ++m_extraNumbers;
                continue;
            }
            const std::optional<QString> number = text(*v);
            if (!number) {
                ++m_longValues;
            } else if (!number->isEmpty()) {
                m_result.entries.push_back({name, *number, kinds[i], Origin::Ldap});
                ++numbers;
            }
        }
        ldap_value_free_len(vals);
    }
}

QString LdapSource::cutSummary() const
{
    QStringList cut;
    if (m_longValues > 0)
        cut += QStringLiteral("%1 longer than %2 characters skipped")
                   .arg(m_longValues == 1 ? QStringLiteral("1 value")
                                          : QStringLiteral("%1 values").arg(m_longValues))
                   .arg(kMaxNumberLength);
    if (m_extraNumbers > 0)
        cut += QStringLiteral("%1 past %2 per person not listed")
                   .arg(m_extraNumbers == 1 ? QStringLiteral("1 number")
                                            : QStringLiteral("%1 numbers").arg(m_extraNumbers))
                   .arg(kMaxNumbersPerPerson);
    if (m_tooLarge)
        cut += QStringLiteral("the answer was cut at %1 MiB").arg(kMaxAnswerBytes >> 20);
    return cut.join(QLatin1String("; "));
}

void LdapSource::onDeadline()
{
    if (!m_done)
        return;
    // A server that has not answered in time is not trusted with the next
    // search either: the connection is made anew then.
    dropConnection();
    finish(
        QStringLiteral("The directory server did not answer within %1 s").arg(seconds(m_timeLimit)),
        true);
}

void LdapSource::finish(const QString& error, bool partial)
{
    if (m_ld && m_searchId >= 0) {
        NoSigpipe noSigpipe;
        ldap_abandon_ext(m_ld.get(), m_searchId, nullptr, nullptr);
    }
    m_searchId = -1;
    m_deadline.stop();
    SearchResult result = std::move(m_result);
    m_result = {};
    // What was cut is named once, with the search's answer.
    const QString cut = cutSummary();
    result.error =
        error.isEmpty() || cut.isEmpty() ? error + cut : error + QLatin1String("; ") + cut;
    result.partial = partial || !cut.isEmpty();
    Done done = std::move(m_done);
    m_done = nullptr;
    ++m_generation;
    if (done)
        done(result); // last: it may start the next search or delete this source
}

void LdapSource::finishLater(SearchResult result)
{
    m_deadline.stop();
    Done done = std::move(m_done);
    m_done = nullptr;
    const quint64 generation = ++m_generation;
    QTimer::singleShot(0, this, [this, generation, done = std::move(done), result] {
        if (generation == m_generation && done)
            done(result);
    });
}

} // namespace zelpho::directory
