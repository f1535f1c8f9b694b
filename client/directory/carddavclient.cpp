#include "client/directory/carddavclient.h"

#include "shared/savefile.h"
#include "shared/settingsfile.h"
#include "shared/settingsfolder.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace zelpho::directory::carddav {
namespace {

const QByteArray kBooksMagic = QByteArrayLiteral("ZelphoCardDAVBooks 1\n");
constexpr qint64 kMaxBooksBytes = 16 * 1024 * 1024;
// Multigets under way at once: the server reads cards while the last answer
// is parsed here.
constexpr int kParallel = 2;

std::mutex g_threadMutex;
QThread* g_thread = nullptr;

void stopNetworkThread()
{
    std::lock_guard lock(g_threadMutex);
    if (!g_thread)
        return;
    g_thread->quit();
    // Every request is aborted by then; a thread still in a save or a parse
    // after this long is left to the end of the process.
    if (g_thread->wait(3000))
        delete g_thread;
    g_thread = nullptr;
}

QString seconds(int ms)
{
    return QString::number(ms / 1000);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const int defaultPort = a.scheme() == u"http" ? 80 : 443;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

QString serverKey(const CardDavConfig& config)
{
    return checkCardDavUrl(config.url, true).url;
}

} // namespace

QThread* networkThread()
{
    std::lock_guard lock(g_threadMutex);
    if (!g_thread) {
        g_thread = new QThread;
        g_thread->setObjectName(QStringLiteral("CardDAV"));
        g_thread->start();
        qAddPostRoutine(stopNetworkThread);
    }
    return g_thread;
}

Client::Client(CardDavConfig config, QString cacheFolder, bool german)
    : m_config(std::move(config)), m_german(german), m_store(cacheFolder),
      m_cacheFolder(std::move(cacheFolder))
{
    const CardDavUrlCheck check = checkCardDavUrl(m_config.url, true);
    if (check.acceptable) {
        m_url = QUrl(check.url);
    } else {
        // The reason names the URL as written, which may hold a password.
        const QString written = m_config.url.trimmed();
        m_shownUrl = QUrl(written).toDisplayString(QUrl::RemoveUserInfo);
        m_urlError = QString(check.reason).replace(written, m_shownUrl);
    }
}

Client::~Client()
{
    // A sync cut off by the end of the process or the source.
    if (m_done)
        keepPartial();
    abort();
}

QString Client::where() const
{
    return m_url.isValid() ? m_url.toDisplayString(QUrl::RemoveUserInfo) : m_shownUrl;
}

QString Client::booksFile() const
{
    return QDir(m_store.serverFolder(serverKey(m_config), m_config.user))
        .filePath(QStringLiteral("books"));
}

QByteArray Client::booksBytes(const Books& books)
{
    QByteArray out = kBooksMagic;
    out += "home " + books.home.toEncoded() + '\n';
    for (const Book& b : books.books)
        out += "book " + QByteArray(b.syncCollection ? "1" : "0") + ' ' +
               b.state.toUtf8().toPercentEncoding() + ' ' + b.url.toEncoded() + '\n';
    return out + "end\n";
}

bool Client::parseBooks(QByteArrayView bytes, Books* result)
{
    if (!bytes.startsWith(kBooksMagic) || !bytes.endsWith("end\n"))
        return false;
    Books books;
    const auto lines = bytes.sliced(kBooksMagic.size()).toByteArray().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("home ")) {
            books.home = QUrl::fromEncoded(line.mid(5));
        } else if (line.startsWith("book ")) {
            const auto parts = line.split(' ');
            if (parts.size() != 4)
                return false;
            Book b;
            b.syncCollection = parts[1] == "1";
            b.state = QString::fromUtf8(QByteArray::fromPercentEncoding(parts[2]));
            b.url = QUrl::fromEncoded(parts[3]);
            if (!b.url.isValid())
                return false;
            books.books.push_back(b);
        } else if (line != "end" && !line.isEmpty()) {
            return false;
        }
    }
    *result = std::move(books);
    return true;
}

QStringList Client::copyFiles(const CardDavConfig& config, const QString& cacheFolder)
{
    const CopyStore store(cacheFolder);
    const QString server = serverKey(config);
    QByteArray bytes;
    Books books;
    const QString file =
        QDir(store.serverFolder(server, config.user)).filePath(QStringLiteral("books"));
    if (!readRegularFile(file, kMaxBooksBytes, &bytes) || !parseBooks(bytes, &books))
        return {};
    QStringList files;
    for (const Book& b : books.books)
        files << store.copyFile(server, config.user, b.url);
    return files;
}

void Client::abort()
{
    ++m_generation;
    m_done = nullptr;
    // abort() finishes a reply at once; its handler sees the new generation.
    m_step.reset();
    const std::vector<QNetworkReply*> replies = std::exchange(m_replies, {});
    for (QNetworkReply* reply : replies) {
        reply->abort();
        reply->deleteLater();
    }
}

void Client::sync(Done done)
{
    abort();
    m_done = std::move(done);
    m_outcome = {};
    m_rediscovered = false;
    if (!m_urlError.isEmpty()) {
        // The reason names the URL itself.
        m_outcome.error = m_urlError;
        return finish();
    }
    if (!m_caLoaded && !m_config.caFile.isEmpty()) {
        // Read once; a file that cannot be read is said at every sync.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!tls.addCaCertificates(m_config.caFile, QSsl::Pem))
            m_caError = QStringLiteral("the certificate authorities in \"%1\" cannot be read")
                            .arg(m_config.caFile);
        m_caLoaded = true;
        m_tls = tls;
    }
    if (!m_caError.isEmpty())
        return fail(m_caError);
    // The books found before, unless the file is not one this program wrote.
    QByteArray bytes;
    Books stored;
    if (readRegularFile(booksFile(), kMaxBooksBytes, &bytes) && parseBooks(bytes, &stored) &&
        !stored.books.empty()) {
        m_books = stored;
        if (stored.home.isValid() && !stored.home.isEmpty())
            return listHome(stored.home, true);
        return listOneBook(stored.books.front().url, true);
    }
    m_books = {};
    discover();
}

void Client::fail(const QString& error, bool refused)
{
    keepPartial();
    Done done = std::exchange(m_done, nullptr);
    abort(); // the other requests of the sync
    m_step.reset();
    m_outcome.error = QStringLiteral("%1: %2").arg(where(), error);
    m_outcome.refused = refused;
    if (done)
        done(m_outcome);
}

void Client::finish()
{
    Done done = std::exchange(m_done, nullptr);
    ++m_generation;
    m_step.reset();
    if (done)
        done(m_outcome);
}

// One request with its bounds. `answered` is called once, from the event
// loop, unless the sync was aborted; a refused login, an untrusted
// certificate, a timeout or an answer too large end the sync instead.
void Client::request(const QByteArray& verb, const QUrl& url, const QByteArray& body, int depth,
                     Answered answered, int redirects)
{
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // A login is answered once per request: a second challenge for the
        // same request means the server refused the user and password.
        connect(m_network, &QNetworkAccessManager::authenticationRequired, this,
                [this](QNetworkReply* reply, QAuthenticator* authenticator) {
                    const int asked = reply->property("zelphoLogins").toInt();
                    reply->setProperty("zelphoLogins", asked + 1);
                    if (asked == 0 && !m_config.user.isEmpty()) {
                        authenticator->setUser(m_config.user);
                        authenticator->setPassword(m_config.password);
                    }
                });
    }
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    req.setHeader(QNetworkRequest::ContentTypeHeader,
                  QByteArrayLiteral("application/xml; charset=utf-8"));
    req.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Zelpho"));
    req.setRawHeader("Depth", QByteArray::number(depth));
    if (url.scheme() == u"https") {
        req.setSslConfiguration(m_tls);
        // Over TLS to the server whose certificate was checked, the login
        // goes with the first request (as CardDAV clients do), so a sync with
        // nothing changed is one exchange; a server that wants Digest asks
        // for it and is answered then. Over plain HTTP it waits to be asked.
        if (!m_config.user.isEmpty())
            req.setRawHeader("Authorization",
                             "Basic " +
                                 (m_config.user + u':' + m_config.password).toUtf8().toBase64());
    }
    ++m_outcome.requests;
    QNetworkReply* reply = m_network->sendCustomRequest(req, verb, body);
    m_replies.push_back(reply);

    struct State
    {
        QByteArray body;
        bool tooLarge = false;
        bool timedOut = false;
        QString tlsError;
        QElapsedTimer started;
    };
    auto state = std::make_shared<State>();
    state->started.start();
    auto* idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->start(kIdleLimitMs);
    connect(idle, &QTimer::timeout, reply, [reply, state] {
        state->timedOut = true;
        reply->abort();
    });
    auto progress = [idle, state] {
        if (state->started.elapsed() < kRequestLimitMs)
            idle->start(std::min<qint64>(kIdleLimitMs, kRequestLimitMs - state->started.elapsed()));
    };
    connect(reply, &QNetworkReply::uploadProgress, idle, progress);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, state, progress] {
        progress();
        if (state->tooLarge)
            return;
        state->body += reply->readAll();
        if (state->body.size() > kMaxAnswerBytes) {
            state->tooLarge = true;
            state->body.clear();
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::sslErrors, reply, [state](const QList<QSslError>& errors) {
        // Never ignored: the handshake fails with them.
        if (!errors.isEmpty() && state->tlsError.isEmpty())
            state->tlsError = errors.first().errorString();
    });
    const quint64 generation = m_generation;
    connect(
        reply, &QNetworkReply::finished, this,
        [this, reply, state, generation, verb, url, body, depth, redirects,
         answered = std::move(answered)] {
            reply->deleteLater();
            std::erase(m_replies, reply);
            if (generation != m_generation)
                return;
            if (!state->tooLarge && reply->bytesAvailable() > 0)
                state->body += reply->readAll();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QNetworkReply::NetworkError error = reply->error();
            if (state->tooLarge)
                return fail(
                    QStringLiteral("the answer is larger than %1 MB").arg(kMaxAnswerBytes >> 20));
            if (state->timedOut)
                return fail(QStringLiteral("the server did not answer within %1 s")
                                .arg(seconds(kIdleLimitMs)));
            if (status == 401 || error == QNetworkReply::AuthenticationRequiredError)
                return fail(m_german ? QStringLiteral("Der Server hat die Anmeldung abgelehnt")
                                     : QStringLiteral("The server refused the login"),
                            true);
            if (error == QNetworkReply::SslHandshakeFailedError || !state->tlsError.isEmpty())
                return fail(
                    QStringLiteral("the secure connection was refused: the server's "
                                   "certificate could not be verified (%1)")
                        .arg(state->tlsError.isEmpty() ? reply->errorString() : state->tlsError),
                    true);
            if (status == 0)
                return fail(QStringLiteral("cannot be reached (%1)").arg(reply->errorString()));
            if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
                const QUrl target = url.resolved(
                    reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
                if (!target.isValid() || !sameOrigin(url, target))
                    return fail(QStringLiteral("the server sent the request to another "
                                               "place (%1), which is not followed")
                                    .arg(target.toDisplayString(QUrl::RemoveUserInfo)));
                if (redirects >= kMaxRedirects)
                    return fail(QStringLiteral("the server sent the request on more than "
                                               "%1 times")
                                    .arg(kMaxRedirects));
                return request(verb, target, body, depth, answered, redirects + 1);
            }
            Reply r;
            r.status = status;
            r.body = std::move(state->body);
            r.url = url;
            answered(r);
        });
}

void Client::discover()
{
    askPrincipal(m_url, false);
}

namespace {

// The member an answer gives for `url` (a server may spell it otherwise),
// else its first.
const Response* memberFor(const Multistatus& ms, const QUrl& url)
{
    const QString key = hrefKey(url);
    for (const Response& r : ms.responses) {
        QString k = hrefKey(r.href);
        if (k == key || k + u'/' == key || k == key + u'/')
            return &r;
    }
    return ms.responses.empty() ? nullptr : &ms.responses.front();
}

} // namespace

void Client::askPrincipal(const QUrl& url, bool wellKnownTried)
{
    request("PROPFIND", url, principalRequest(), 0, [this, url, wellKnownTried](const Reply& r) {
        const Multistatus ms = r.status == 207 ? parseMultistatus(r.body, r.url) : Multistatus{};
        const Response* m = r.status == 207 && ms.ok() ? memberFor(ms, r.url) : nullptr;
        if (m && m->found()) {
            if (m->addressBook)
                return listOneBook(m->href, false);
            if (!m->homeSets.isEmpty())
                return listHome(m->homeSets.first(), false);
            if (m->currentUserPrincipal.isValid() && !m->currentUserPrincipal.isEmpty())
                return askHomeSet(m->currentUserPrincipal);
        }
        if (!wellKnownTried)
            return askPrincipal(url.resolved(QUrl(QStringLiteral("/.well-known/carddav"))), true);
        fail(QStringLiteral("no address book was found there (the server answered HTTP %1)")
                 .arg(r.status));
    });
}

void Client::askHomeSet(const QUrl& principal)
{
    request("PROPFIND", principal, homeSetRequest(), 0, [this, principal](const Reply& r) {
        const Multistatus ms = r.status == 207 ? parseMultistatus(r.body, r.url) : Multistatus{};
        const Response* m = r.status == 207 && ms.ok() ? memberFor(ms, r.url) : nullptr;
        if (m && !m->homeSets.isEmpty())
            return listHome(m->homeSets.first(), false);
        fail(QStringLiteral("the account %1 has no address books there (HTTP %2)")
                 .arg(principal.toDisplayString(QUrl::RemoveUserInfo))
                 .arg(r.status));
    });
}

void Client::listHome(const QUrl& home, bool stored)
{
    request("PROPFIND", home, addressBooksRequest(), 1, [this, home, stored](const Reply& r) {
        if (r.status == 404 && stored)
            return restartDiscovery();
        if (r.status != 207)
            return fail(
                QStringLiteral("the address books cannot be listed (HTTP %1)").arg(r.status));
        const Multistatus ms = parseMultistatus(r.body, r.url);
        if (!ms.ok())
            return fail(ms.error);
        Books found;
        found.home = home;
        booksListed(found, ms.responses, stored);
    });
}

void Client::listOneBook(const QUrl& book, bool stored)
{
    request("PROPFIND", book, addressBooksRequest(), 0, [this, book, stored](const Reply& r) {
        if (r.status == 404 && stored)
            return restartDiscovery();
        if (r.status != 207)
            return fail(QStringLiteral("the address book cannot be read (HTTP %1)").arg(r.status));
        const Multistatus ms = parseMultistatus(r.body, r.url);
        if (!ms.ok())
            return fail(ms.error);
        const Response* m = memberFor(ms, r.url);
        if (!m || !m->addressBook)
            return fail(QStringLiteral("not an address book"));
        booksListed(Books{}, {*m}, stored);
    });
}

void Client::restartDiscovery()
{
    if (m_rediscovered)
        return fail(QStringLiteral("the address books are no longer where they were found"));
    m_rediscovered = true;
    m_books = {};
    discover();
}

void Client::booksListed(const Books& listed, const std::vector<Response>& members, bool stored)
{
    Books found = listed;
    std::vector<QString> states; // the listing's token or ctag of each book
    for (const Response& r : members) {
        if (!r.found() || !r.addressBook)
            continue;
        const QString key = hrefKey(r.href);
        if (std::any_of(found.books.begin(), found.books.end(),
                        [&](const Book& b) { return hrefKey(b.url) == key; }))
            continue;
        Book b{r.href, r.syncCollection, {}};
        for (const Book& old : m_books.books)
            if (hrefKey(old.url) == key)
                b.state = old.state;
        found.books.push_back(b);
        states.push_back(r.syncCollection ? r.syncToken : r.ctag);
    }
    if (found.books.empty()) {
        if (stored)
            return restartDiscovery();
        return fail(QStringLiteral("no address book was found there"));
    }
    const QString server = serverKey(m_config);
    // Books the server no longer has: their copies go with them.
    for (const Book& old : m_books.books)
        if (std::none_of(found.books.begin(), found.books.end(),
                         [&](const Book& b) { return hrefKey(b.url) == hrefKey(old.url); }))
            QFile::remove(m_store.copyFile(server, m_config.user, old.url));
    std::vector<QUrl> before, after;
    for (const Book& b : m_books.books)
        before.push_back(b.url);
    for (const Book& b : found.books)
        after.push_back(b.url);
    if (before != after)
        m_outcome.changed = true;
    m_books = found;
    m_toSync.clear();
    m_states = states;
    for (size_t i = 0; i < m_books.books.size(); ++i) {
        const Book& b = m_books.books[i];
        // Unchanged since the last completed sync: nothing to ask.
        if (b.state.isEmpty() || b.state != states[i] ||
            !QFileInfo::exists(m_store.copyFile(server, m_config.user, b.url)))
            m_toSync.push_back(i);
    }
    if (m_outcome.changed && !saveBooks())
        return;
    m_bookIndex = 0;
    syncNextBook();
}

bool Client::saveBooks()
{
    QString error;
    const QString file = booksFile();
    if (const QString failed = makePrivateFolders(QFileInfo(file).path()); !failed.isEmpty()) {
        fail(QStringLiteral("%1: the folder cannot be made").arg(failed));
        return false;
    }
    if (!saveFileAtomically(file, booksBytes(m_books), FileAccess::OwnerOnly, &error)) {
        fail(error);
        return false;
    }
    return true;
}

void Client::syncNextBook()
{
    if (m_bookIndex >= m_toSync.size())
        return finish();
    const Book& book = m_books.books[m_toSync[m_bookIndex]];
    m_copyFile = m_store.copyFile(serverKey(m_config), m_config.user, book.url);
    // A copy this program did not write is read as empty and made anew.
    m_before = m_store.load(m_copyFile);
    m_work = m_before;
    m_progress = false;
    // What an earlier sync cut off brought: fetched again only where it
    // changed since, and listed whole (it has no token).
    if (QFileInfo::exists(m_copyFile + QStringLiteral(".partial")))
        m_work = m_store.load(m_copyFile + QStringLiteral(".partial"));
    m_listed.clear();
    if (book.syncCollection) {
        m_fullListing = m_work.syncToken.isEmpty();
        syncCollection(m_work.syncToken);
    } else {
        listEtags();
    }
}

void Client::syncCollection(const QString& token)
{
    const QUrl book = m_books.books[m_toSync[m_bookIndex]].url;
    request("REPORT", book, syncCollectionRequest(token), 0, [this, token, book](const Reply& r) {
        if (r.status == 404)
            return restartDiscovery();
        // The token is no longer valid (RFC 6578 valid-sync-token): list
        // everything again.
        if ((r.status == 403 || r.status == 409 || r.status == 400) && !token.isEmpty() &&
            r.body.contains("valid-sync-token")) {
            m_fullListing = true;
            m_work.syncToken.clear();
            return syncCollection(QString());
        }
        if (r.status != 207)
            return fail(QStringLiteral("%1: the changes cannot be read (HTTP %2)")
                            .arg(book.toDisplayString(QUrl::RemoveUserInfo))
                            .arg(r.status));
        const Multistatus ms = parseMultistatus(r.body, r.url);
        if (!ms.ok())
            return fail(ms.error);
        SyncPlan plan;
        if (m_fullListing) {
            plan = planFromListing(m_work, ms, book);
            plan.drop.clear();
            plan.syncToken = ms.syncToken;
            plan.more = ms.truncated;
            for (const Response& m : ms.responses)
                if (m.found() && !m.collection)
                    m_listed.insert(hrefKey(m.href));
        } else {
            plan = planFromChanges(m_work, ms);
        }
        const bool more = plan.more && !plan.syncToken.isEmpty() && plan.syncToken != token;
        const QString next = plan.syncToken;
        fetchPlan(std::move(plan), [this, more, next] {
            if (more)
                return syncCollection(next);
            if (m_fullListing) {
                // A listing from the start names every member: the others are gone.
                for (auto it = m_work.cards.begin(); it != m_work.cards.end();)
                    it = m_listed.contains(it->first) ? std::next(it) : m_work.cards.erase(it);
            }
            bookDone(m_work.syncToken);
        });
    });
}

void Client::listEtags()
{
    const QUrl book = m_books.books[m_toSync[m_bookIndex]].url;
    request("PROPFIND", book, etagListRequest(), 1, [this, book](const Reply& r) {
        if (r.status == 404)
            return restartDiscovery();
        if (r.status != 207)
            return fail(QStringLiteral("%1: the cards cannot be listed (HTTP %2)")
                            .arg(book.toDisplayString(QUrl::RemoveUserInfo))
                            .arg(r.status));
        const Multistatus ms = parseMultistatus(r.body, r.url);
        if (!ms.ok())
            return fail(ms.error);
        SyncPlan plan = planFromListing(m_work, ms, book);
        fetchPlan(std::move(plan), [this] { bookDone(m_states[m_toSync[m_bookIndex]]); });
    });
}

namespace {

// One multiget's cards into `copy` in place (applySync() works on a copy of
// the whole book, too much for each of a large book's batches). A card the
// answer lacks ends the sync; what came before it stays, each card with its
// own etag, for the next sync to compare.
bool applyBatch(AddressBookCopy& copy, const SyncPlan& batch, const Multistatus& answer,
                QString* error)
{
    std::map<QString, const Response*> answers;
    for (const Response& r : answer.responses)
        answers[hrefKey(r.href)] = &r;
    for (const QUrl& href : batch.fetch) {
        const QString key = hrefKey(href);
        const auto it = answers.find(key);
        const Response* r = it == answers.end() ? nullptr : it->second;
        const bool gone =
            r && (r->status == 404 || r->status == 410 ||
                  (r->status == 0 && !r->propstats.empty() &&
                   std::all_of(r->propstats.begin(), r->propstats.end(), [](const PropStat& p) {
                       return p.status == 404 || p.status == 410;
                   })));
        if (gone) {
            copy.cards.erase(key);
        } else if (r && r->found() && (!r->addressData.isEmpty() || r->tooLarge)) {
            const auto etag = batch.etags.find(key);
            copy.cards[key] = StoredCard{
                !r->etag.isEmpty() ? r->etag
                                   : (etag != batch.etags.end() ? etag->second : QString()),
                r->addressData};
        } else {
            *error = QStringLiteral("a changed card did not come (%1); the copy is kept as it was")
                         .arg(href.toDisplayString(QUrl::RemoveUserInfo));
            return false;
        }
    }
    if (qsizetype(copy.cards.size()) > kMaxCards) {
        *error = QStringLiteral("the address book holds more than %1 cards").arg(kMaxCards);
        return false;
    }
    return true;
}

} // namespace

// Fetches the plan's cards in batches, kParallel at once, each applied to
// the working copy as it comes (without a token: a sync cut off leaves what
// came for the next one to build on, never in the copy), and the plan's
// drops and token once every batch came.
void Client::fetchPlan(SyncPlan plan, std::function<void()> then)
{
    struct Fetch
    {
        SyncPlan plan;
        qsizetype next = 0;
        int running = 0;
        std::function<void()> then;
    };
    auto f = std::make_shared<Fetch>();
    f->plan = std::move(plan);
    f->then = std::move(then);
    const QUrl book = m_books.books[m_toSync[m_bookIndex]].url;
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, f, book, weak = std::weak_ptr<std::function<void()>>(step)] {
        while (f->running < kParallel && f->next < f->plan.fetch.size()) {
            SyncPlan batch;
            batch.fetch = f->plan.fetch.mid(f->next, kBatch);
            for (const QUrl& href : batch.fetch)
                batch.etags[hrefKey(href)] = f->plan.etags[hrefKey(href)];
            f->next += batch.fetch.size();
            ++f->running;
            const QByteArray body = multigetRequest(batch.fetch);
            request(
                "REPORT", book, body, 1, [this, f, weak, batch = std::move(batch)](const Reply& r) {
                    --f->running;
                    if (r.status != 207)
                        return fail(
                            QStringLiteral("the cards cannot be fetched (HTTP %1)").arg(r.status));
                    const Multistatus ms = parseMultistatus(r.body, r.url);
                    if (!ms.ok())
                        return fail(ms.error);
                    QString error;
                    if (!applyBatch(m_work, batch, ms, &error))
                        return fail(error);
                    m_progress = true;
                    if (auto s = weak.lock())
                        (*s)();
                });
        }
        if (f->running > 0 || f->next < f->plan.fetch.size())
            return;
        SyncPlan rest;
        rest.drop = f->plan.drop;
        rest.syncToken = f->plan.syncToken;
        QString error;
        if (!applySync(m_work, rest, {}, &error))
            return fail(error);
        f->then();
    };
    m_step = step; // kept while the batches run
    (*step)();
}

// What a sync cut off brought of a book, kept beside its copy for the next
// sync to start from; the copy itself is not touched.
void Client::keepPartial()
{
    if (!m_progress || m_copyFile.isEmpty())
        return;
    m_progress = false;
    AddressBookCopy partial = m_work;
    partial.syncToken.clear();
    m_store.save(m_copyFile + QStringLiteral(".partial"), partial);
}

void Client::bookDone(const QString& state)
{
    const size_t index = m_toSync[m_bookIndex];
    if (!(m_work == m_before)) {
        QString error;
        if (!m_store.save(m_copyFile, m_work, &error))
            return fail(error);
        m_outcome.changed = true;
    }
    QFile::remove(m_copyFile + QStringLiteral(".partial"));
    m_progress = false;
    // The book's state is kept only now that its copy is whole on disk.
    m_books.books[index].state = state;
    if (!saveBooks())
        return;
    m_work = {};
    m_before = {};
    ++m_bookIndex;
    syncNextBook();
}

} // namespace zelpho::directory::carddav
