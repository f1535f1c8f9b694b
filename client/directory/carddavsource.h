#pragma once

#include "client/directory/carddavoptions.h"
#include "client/directory/directory.h"
#include "client/directory/match.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// CardDAV servers' address books as one source. Every search is answered
// from the local copy (carddavstore.h), matched on a worker thread as the
// vCard files are; the copy is brought up to date by a sync on the CardDAV
// network thread (carddavclient.h), started when a search starts and the
// last one started a minute or more before. A sync that ends with changes
// makes the source read the copy again, off the caller's thread, and the next
// search sees them. With `syncWait` set (`zelpho --find`), a search that
// starts a sync waits for it that long at most, then answers from the copy
// as it is and says that the server did not answer; so does a window's
// search while the copy holds nothing yet, for `firstSyncWait`.
namespace zelpho::directory {

namespace carddav {
class Client;
}

class CardDavSource : public QObject, public Source
{
public:
    explicit CardDavSource(carddav::SourceOptions options);
    // Never waits for a thread: the syncs are aborted on theirs.
    ~CardDavSource() override;

    void search(const QString& text, Done done) override;
    void cancel() override;

    static constexpr qsizetype kMaxResults = 100;

    // For tests and benchmarks.
    bool syncing() const { return m_syncing; }
    bool ready() const { return m_index != nullptr; }
    qsizetype size() const;
    // Starts a sync now (as a search would, without the interval); `done`
    // is called on this object's thread once it ended and the copy was read
    // again where it changed, with the servers' errors (empty: all synced).
    void syncNow(std::function<void(const QStringList& errors, int requests)> done = {});

private:
    struct Index
    {
        std::vector<IndexedEntry> entries;
        QString problems;
    };
    struct Shared
    {
        std::mutex mutex;
        QObject* receiver = nullptr;
        std::atomic<bool> stop{false};
    };

    void startReading();
    void loaded(std::shared_ptr<const Index> index);
    void maybeSync();
    void startSync();
    void serverSynced(size_t server, bool changed, const QString& error, bool refused,
                      int requests);
    void syncEnded();
    void notifySynced();
    void answerPending();
    void startMatch(const QString& text, const QString& note);
    QString errors() const;

    carddav::SourceOptions m_options;
    std::vector<carddav::Client*> m_clients; // on the network thread
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<const Index> m_index;
    bool m_reading = false;
    bool m_readAgain = false;

    // Syncs.
    bool m_syncing = false;
    size_t m_syncsRunning = 0;
    bool m_syncChanged = false;
    int m_syncRequests = 0;
    QElapsedTimer m_lastSync;
    std::vector<QString> m_serverErrors;
    std::vector<bool> m_refused;       // not answered from until a sync completes
    std::vector<bool> m_serverSyncing; // its sync has not ended
    bool m_notifyAfterRead = false;
    std::vector<std::function<void(const QStringList&, int)>> m_syncDone;

    // The search being answered.
    quint64 m_generation = 0;
    Done m_done;
    QString m_pendingText;
    bool m_waiting = false;   // for the sync (syncWait)
    bool m_timedOut = false;  // the sync did not end within syncWait
    bool m_awaitSync = false; // this search waits for the sync and the copy read after it
    std::chrono::milliseconds m_syncWaitUsed{0}; // this search's wait
    QTimer m_wait;
    std::shared_ptr<std::atomic<bool>> m_matchStop;
};

} // namespace zelpho::directory
