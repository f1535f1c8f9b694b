#include "client/directory/ldapsource.h"

#include "client/directory/ldapfilter.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QUrl>

#include <ldap.h>

#include <atomic>
#include <mutex>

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

// Told by the library once the TCP connection stands: a failure after it is
// the secure connection's.
struct ConnectWatch
{
    ldap_conncb cb{};
    std::atomic<bool> tcpConnected = false;
};

int onConnected(LDAP*, Sockbuf*, LDAPURLDesc*, sockaddr*, ldap_conncb* cb)
{
    static_cast<ConnectWatch*>(cb->lc_arg)->tcpConnected = true;
    return 0;
}

void onClosed(LDAP*, Sockbuf*, ldap_conncb*) {}

QString tlsRefused(const QString& uri)
{
    return QStringLiteral("%1: the secure connection was refused: the server's certificate "
                          "could not be verified (not signed by a trusted authority, not for "
                          "this host, or expired)")
        .arg(uri);
}

// Opens one connection: the first of `config.uris` that answers, secured as
// asked. Blocking, bounded by `limit` for each step; runs on a worker thread.
std::shared_ptr<LDAP> connectDirectory(const LdapConfig& config, std::chrono::milliseconds limit,
                                       QString* error)
{
    QStringList failures;
    for (const QString& uri : config.uris) {
        LDAP* raw = nullptr;
        if (ldap_initialize(&raw, uri.toUtf8().constData()) != LDAP_SUCCESS || !raw) {
            failures += QStringLiteral("%1: not a directory address").arg(uri);
            continue;
        }
        // The library keeps the watch until the connection is closed.
        auto watch = std::make_shared<ConnectWatch>();
        std::shared_ptr<LDAP> ld(raw, [watch](LDAP* l) { ldap_unbind_ext(l, nullptr, nullptr); });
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
        }
        watch->cb.lc_add = onConnected;
        watch->cb.lc_del = onClosed;
        watch->cb.lc_arg = watch.get();
        ldap_set_option(raw, LDAP_OPT_CONNECT_CB, &watch->cb);

        // A step that fails at its bound timed out, whatever the library
        // calls it (a TLS handshake that never ends is not a bad certificate).
        const auto started = std::chrono::steady_clock::now();
        auto timedOut = [&](int rc) {
            return rc == LDAP_TIMEOUT ||
                   std::chrono::steady_clock::now() - started >= limit * 9 / 10;
        };
        const QString noAnswer =
            QStringLiteral("%1: did not answer within %2 s").arg(uri, seconds(limit));
        int rc = ldap_connect(raw);
        if (rc != LDAP_SUCCESS) {
            failures += timedOut(rc) ? noAnswer
                        : watch->tcpConnected && ldaps
                            ? tlsRefused(uri)
                            : QStringLiteral("%1: cannot be reached (%2)").arg(uri, ldapError(rc));
            continue;
        }
        if (config.startTls && !ldaps) {
            rc = ldap_start_tls_s(raw, nullptr, nullptr);
            if (rc != LDAP_SUCCESS) {
                failures +=
                    timedOut(rc) ? noAnswer
                    : rc == LDAP_CONNECT_ERROR
                        ? tlsRefused(uri)
                        : QStringLiteral("%1: StartTLS refused: %2").arg(uri, ldapError(rc));
                continue;
            }
        }
        return ld;
    }
    *error = failures.join(QLatin1String("; "));
    return nullptr;
}

// Connections are made on threads of their own, not the global pool's: one
// that waits for a silent server must not hold up other work there (the
// address books are read on the global pool). Waited for at the program's
// end, each for its bounded time.
QThreadPool& connectingPool()
{
    static QThreadPool* pool = [] {
        static QThreadPool p;
        p.setMaxThreadCount(8);
        return &p;
    }();
    return *pool;
}

} // namespace

// The connection being made on a worker thread, and where its result goes.
struct LdapSource::Worker
{
    std::mutex mutex;
    LdapSource* owner = nullptr; // null once the source is gone
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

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
        std::lock_guard lock(m_worker->mutex);
        m_worker->owner = nullptr;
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
    if (m_ld && m_searchId >= 0)
        ldap_abandon_ext(m_ld.get(), m_searchId, nullptr, nullptr);
    m_searchId = -1;
    m_done = nullptr;
    m_deadline.stop();
    ++m_generation;
}

void LdapSource::startConnecting()
{
    if (m_worker)
        return; // one attempt at a time; the search waits for it
    m_worker = std::make_shared<Worker>();
    m_worker->owner = this;
    connectingPool().start([worker = m_worker, config = m_config, limit = m_timeLimit] {
        QString error;
        std::shared_ptr<LDAP> ld = connectDirectory(config, limit, &error);
        std::lock_guard lock(worker->mutex);
        if (!worker->owner)
            return; // the source is gone: the connection closes here
        QMetaObject::invokeMethod(
            worker->owner,
            [owner = worker->owner, worker, ld, error] {
                if (owner->m_worker == worker)
                    owner->adopt(ld, error, worker->started);
            },
            Qt::QueuedConnection);
    });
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
    if (sb)
        ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_NONBLOCK, reinterpret_cast<void*>(1));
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
        const int rc = ldap_result(m_ld.get(), LDAP_RES_ANY, LDAP_MSG_ONE, &now, &message);
        if (rc == 0)
            return;
        if (rc < 0) {
            dropConnection();
            if (m_done)
                finish(QStringLiteral("The directory server closed the connection"), true);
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
        auto first = [&](const char* attr) {
            QString value;
            if (berval** vals = ldap_get_values_len(m_ld.get(), message, attr)) {
                if (vals[0])
                    value =
                        QString::fromUtf8(vals[0]->bv_val, static_cast<qsizetype>(vals[0]->bv_len))
                            .trimmed();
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
        for (int i = 0; i < attrs.size(); ++i) {
            berval** vals =
                ldap_get_values_len(m_ld.get(), message, attrs[i].toLatin1().constData());
            if (!vals)
                continue;
            for (berval** v = vals; *v; ++v) {
                const QString number =
                    QString::fromUtf8((*v)->bv_val, static_cast<qsizetype>((*v)->bv_len)).trimmed();
                if (!number.isEmpty())
                    m_result.entries.push_back({name, number, kinds[i], Origin::Ldap});
            }
            ldap_value_free_len(vals);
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
    if (m_ld && m_searchId >= 0)
        ldap_abandon_ext(m_ld.get(), m_searchId, nullptr, nullptr);
    m_searchId = -1;
    m_deadline.stop();
    SearchResult result = std::move(m_result);
    m_result = {};
    result.error = error;
    result.partial = partial;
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
