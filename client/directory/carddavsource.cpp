/*
 * Answers searches over CardDAV address books from a local copy. The constructor puts one client
 * per configured server on the network thread and starts reading the copy files on the thread
 * pool. A search cancels the one before it and may start a sync of every client; once an index is
 * read and no wait holds it back, the search is answered by a match on the thread pool. Results
 * and sync outcomes come back through a Shared block. The destructor clears that block's receiver
 * under its mutex, and a cleared receiver makes late queued calls miss this object. A sync that
 * ends with changes makes the source read the copy again, and waiting searches and syncNow
 * callbacks are answered after that read.
 */
#include "client/directory/carddavsource.h"

#include "client/directory/carddavclient.h"
#include "client/directory/carddavstore.h"

#include <QThreadPool>

#include <algorithm>
#include <optional>

namespace zelpho::directory {
namespace {

// Names a server for a message. It uses the checked URL when checkCardDavUrl accepts it, else the
// configured URL trimmed, and shows it without user info, so no login lands in the text.
QString serverName(const CardDavConfig& server)
{
    const CardDavUrlCheck check = checkCardDavUrl(server.url, true);
    return QUrl(check.acceptable ? check.url : server.url.trimmed())
        .toDisplayString(QUrl::RemoveUserInfo);
}

} // namespace

CardDavSource::CardDavSource(carddav::SourceOptions options)
    : m_options(std::move(options)), m_shared(std::make_shared<Shared>())
{
    m_shared->receiver = this;
    m_wait.setSingleShot(true);
    // When the sync wait runs out, the search stops waiting and is marked timed out. Then errors()
    // names the servers still syncing, and answerPending no longer holds the match back for the
    // re-read.
    connect(&m_wait, &QTimer::timeout, this, [this] {
        m_waiting = false;
        m_timedOut = true;
        answerPending();
    });
    QThread* network = carddav::networkThread();
    for (const CardDavConfig& server : m_options.servers) {
        auto* client = new carddav::Client(server, m_options.cacheFolder, m_options.german);
        client->moveToThread(network);
        m_clients.push_back(client);
    }
    // The per-server vectors are indexed like m_clients, which follows the order of
    // m_options.servers; serverSynced and errors() rely on that.
    m_serverErrors.resize(m_clients.size());
    m_refused.resize(m_clients.size(), false);
    m_serverSyncing.resize(m_clients.size(), false);
    // The copy is read at once, so ready() turns true and searches can be answered before any sync
    // has run.
    startReading();
}

CardDavSource::~CardDavSource()
{
    // cancel() stops a running match first. Clearing receiver under the mutex then makes every
    // worker and sync callback that ends later drop its result, and stop ends a read early.
    cancel();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->receiver = nullptr;
        m_shared->stop = true;
    }
    // Each client goes on its own thread, aborting its requests there (at
    // the latest when that thread ends with the application).
    for (carddav::Client* client : m_clients)
        client->deleteLater();
}

qsizetype CardDavSource::size() const
{
    return m_index ? qsizetype(m_index->entries.size()) : 0;
}

void CardDavSource::startReading()
{
    // A read asked for while one runs is only flagged; loaded() starts it again, so the newest
    // copy is read once the current read is in.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    // Servers whose login was refused are left out of the index until a sync of theirs ends
    // without error.
    std::vector<CardDavConfig> servers;
    for (size_t i = 0; i < m_options.servers.size(); ++i)
        if (!m_refused[i])
            servers.push_back(m_options.servers[i]);
    const QString cache = m_options.cacheFolder;
    std::shared_ptr<Shared> shared = m_shared;
    // The task holds copies of the server list, the cache path and Shared, never this object, so
    // it can outlive the source.
    QThreadPool::globalInstance()->start([servers, cache, shared] {
        const carddav::CopyStore store(cache);
        std::vector<carddav::AddressBookCopy> copies;
        QStringList problems;
        for (const CardDavConfig& server : servers)
            for (const QString& file : carddav::Client::copyFiles(server, cache)) {
                if (shared->stop)
                    return;
                QString error;
                copies.push_back(store.load(file, &error));
                if (!error.isEmpty())
                    problems << error;
            }
        std::vector<const carddav::AddressBookCopy*> all;
        for (const auto& c : copies)
            all.push_back(&c);
        // One reader for all servers: the bounds hold for the source.
        VCardResult read = carddav::copyEntries(all);
        // The raw copies are freed once their entries are parsed, before the index is built.
        copies.clear();
        auto index = std::make_shared<Index>();
        for (Entry& e : read.entries)
            e.origin = Origin::CardDav;
        // A false return from appendIndexed, given the stop flag, ends the read without delivering
        // anything.
        if (!appendIndexed(index->entries, std::move(read.entries), &shared->stop))
            return;
        if (!read.problems.isEmpty())
            problems << read.problems;
        index->problems = problems.join(QStringLiteral("; "));
        // The lock is held from the receiver check through the posting, so the destructor cannot
        // clear receiver between them.
        std::lock_guard lock(shared->mutex);
        if (QObject* receiver = shared->receiver) {
            auto* self = static_cast<CardDavSource*>(receiver);
            std::shared_ptr<const Index> done = std::move(index);
            QMetaObject::invokeMethod(
                receiver, [self, done] { self->loaded(done); }, Qt::QueuedConnection);
        }
    });
}

// Runs on this object's thread. The new index takes over at once. A read asked for meanwhile
// starts over before anyone is told, so notifySynced and a waiting search see the latest copy.
void CardDavSource::loaded(std::shared_ptr<const Index> index)
{
    m_index = std::move(index);
    m_reading = false;
    if (std::exchange(m_readAgain, false)) {
        startReading();
        return;
    }
    // A sync that changed the copy answers its syncNow callers only here, after the copy was read
    // again.
    if (m_notifyAfterRead) {
        m_notifyAfterRead = false;
        notifySynced();
    }
    answerPending();
}

void CardDavSource::search(const QString& text, Done done)
{
    // A new search replaces any earlier one, whose callback is then never called.
    cancel();
    m_done = std::move(done);
    m_pendingText = text;
    maybeSync();
    // A copy with nothing in it yet (the first sync of a new server) would
    // answer nothing: then the window waits for the sync too, as long as a
    // search may take.
    const bool empty = !m_index || m_index->entries.empty();
    // Example: with syncWait 5000 the wait is 5000 ms whatever the copy holds. With syncWait 0 and
    // an empty index it is firstSyncWait, 2000 ms by default. With syncWait 0 and entries present
    // it is 0, and the answer comes from the copy at once.
    m_syncWaitUsed = m_options.syncWait.count() > 0 ? m_options.syncWait
                     : empty                        ? m_options.firstSyncWait
                                                    : std::chrono::milliseconds(0);
    // The wait only starts while a sync runs, which maybeSync may have started just above. A sync
    // still held back by its interval means nothing is waited for.
    if (m_syncWaitUsed.count() > 0 && m_syncing) {
        m_waiting = true;
        m_awaitSync = true;
        m_wait.start(m_syncWaitUsed);
    }
    answerPending();
}

void CardDavSource::cancel()
{
    if (m_matchStop)
        *m_matchStop = true;
    m_matchStop.reset();
    // Bumping the generation makes a match result already posted for the earlier search be dropped
    // when it arrives.
    ++m_generation;
    m_done = nullptr;
    m_pendingText.clear();
    m_waiting = false;
    m_awaitSync = false;
    m_timedOut = false;
    m_wait.stop();
}

void CardDavSource::maybeSync()
{
    if (m_syncing)
        return;
    // Example: with the default 60000 ms, a search 30 s after the last sync started uses the copy
    // as it is, and one 61 s after starts a new sync.
    if (m_lastSync.isValid() && m_lastSync.elapsed() < m_options.syncInterval.count())
        return;
    startSync();
}

// Callbacks collect while a sync runs and are all answered by that one sync; no second sync is
// started.
void CardDavSource::syncNow(std::function<void(const QStringList&, int)> done)
{
    if (done)
        m_syncDone.push_back(std::move(done));
    if (!m_syncing)
        startSync();
}

void CardDavSource::startSync()
{
    m_syncing = true;
    m_lastSync.start();
    // One count per client: serverSynced counts down, and the last one to report ends the sync.
    m_syncsRunning = m_clients.size();
    m_syncChanged = false;
    m_syncRequests = 0;
    std::shared_ptr<Shared> shared = m_shared;
    for (size_t i = 0; i < m_clients.size(); ++i) {
        m_serverSyncing[i] = true;
        carddav::Client* client = m_clients[i];
        // Each client is told to sync on its own thread. Its outcome is posted back, carrying the
        // server's index i, only while receiver is still set.
        QMetaObject::invokeMethod(
            client,
            [client, shared, i] {
                client->sync([shared, i](const carddav::Client::Outcome& o) {
                    std::lock_guard lock(shared->mutex);
                    if (QObject* receiver = shared->receiver) {
                        auto* self = static_cast<CardDavSource*>(receiver);
                        QMetaObject::invokeMethod(
                            receiver,
                            [self, i, o] {
                                self->serverSynced(i, o.changed, o.error, o.refused, o.requests);
                            },
                            Qt::QueuedConnection);
                    }
                });
            },
            Qt::QueuedConnection);
    }
    // With no servers there is nothing to count down, so the end of the sync is posted to this
    // object's thread instead.
    if (m_clients.empty())
        QMetaObject::invokeMethod(
            this, [this] { syncEnded(); }, Qt::QueuedConnection);
}

void CardDavSource::serverSynced(size_t server, bool changed, const QString& error, bool refused,
                                 int requests)
{
    m_serverSyncing[server] = false;
    m_serverErrors[server] = error;
    // A sync counts as a change when a card changed or a server entered or left the refused state;
    // the read after it then adds or drops that server's entries. An error that is not a refusal
    // leaves the refused flag as it was.
    const bool wasRefused = m_refused[server];
    if (error.isEmpty())
        m_refused[server] = false;
    else if (refused)
        m_refused[server] = true;
    m_syncChanged = m_syncChanged || changed || wasRefused != m_refused[server];
    m_syncRequests += requests;
    if (--m_syncsRunning == 0)
        syncEnded();
}

void CardDavSource::syncEnded()
{
    m_syncing = false;
    // With changes, the syncNow callbacks wait for the re-read; without, they are answered now.
    if (m_syncChanged) {
        m_notifyAfterRead = true;
        startReading();
    } else {
        notifySynced();
    }
    // A waiting search stops its timer. While the re-read started above runs, answerPending still
    // holds it back, because m_awaitSync is set.
    if (m_waiting) {
        m_waiting = false;
        m_wait.stop();
        answerPending();
    }
}

void CardDavSource::notifySynced()
{
    QStringList errors;
    for (const QString& e : m_serverErrors)
        if (!e.isEmpty())
            errors << e;
    // The list is swapped out before the calls, so a callback that calls syncNow queues for the
    // next sync.
    for (auto& done : std::exchange(m_syncDone, {}))
        done(errors, m_syncRequests);
}

QString CardDavSource::errors() const
{
    QStringList out;
    for (size_t i = 0; i < m_clients.size(); ++i) {
        // Example: a server still syncing when a 2000 ms wait ran out reads as its name followed
        // by "did not answer within 2 s". Otherwise the server's last sync error is listed, and
        // the copy's read problems come last.
        if (m_timedOut && m_serverSyncing[i])
            out << QStringLiteral("%1: the server did not answer within %2 s; the names are "
                                  "from the local copy")
                       .arg(serverName(m_options.servers[i]))
                       .arg(double(m_syncWaitUsed.count()) / 1000.0);
        else if (!m_serverErrors[i].isEmpty())
            out << m_serverErrors[i];
    }
    if (m_index && !m_index->problems.isEmpty())
        out << m_index->problems;
    return out.join(QStringLiteral("; "));
}

void CardDavSource::answerPending()
{
    // Nothing is matched without a pending callback, while a match already runs, while the sync
    // wait holds, or before the first read is in.
    if (!m_done || m_matchStop || m_waiting || !m_index)
        return;
    // A search that waited for the sync answers from the copy read after it.
    if (m_reading && m_awaitSync && !m_timedOut)
        return;
    startMatch(m_pendingText, errors());
}

void CardDavSource::startMatch(const QString& text, const QString& note)
{
    // The match runs on the thread pool with its own stop flag. The errors known when it starts go
    // along with the result. An empty result from bestMatches is dropped.
    const quint64 generation = m_generation;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_matchStop = stop;
    std::shared_ptr<const Index> index = m_index;
    std::shared_ptr<Shared> shared = m_shared;
    QThreadPool::globalInstance()->start([index, shared, stop, text, note, generation] {
        std::optional<SearchResult> result =
            bestMatches(index->entries, text, CardDavSource::kMaxResults, stop.get());
        if (!result)
            return;
        result->error = note;
        std::lock_guard lock(shared->mutex);
        if (QObject* receiver = shared->receiver) {
            auto* self = static_cast<CardDavSource*>(receiver);
            QMetaObject::invokeMethod(
                receiver,
                [self, generation, result = std::move(*result)] {
                    // A result is delivered only if no cancel or newer search moved the generation
                    // after this match started.
                    if (generation != self->m_generation || !self->m_done)
                        return;
                    self->m_matchStop.reset();
                    // m_matchStop is cleared and m_done taken before the call, so the callback may
                    // start a new search at once.
                    Done done = std::exchange(self->m_done, nullptr);
                    done(result);
                },
                Qt::QueuedConnection);
        }
    });
}

} // namespace zelpho::directory
