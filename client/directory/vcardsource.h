#pragma once

#include "client/directory/match.h"
#include "client/directory/vcard.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The user's address books as a source. Nothing that grows with the books
// runs on the caller's thread: the files are read, and every search is
// matched, on worker threads; the caller's thread only looks at the named
// files and folders (one stat each) at each search. A folder is listed again
// only when it changed (its time: a file added, removed or renamed); the
// files in it are looked at on a worker, at most once a second, for a change
// of their own. A search meanwhile answers from what was read before; the
// first search waits for the first reading.
namespace zelpho::directory {

class VCardSource : public QObject, public Source
{
public:
    // `paths`: files and folders as ZelphoDirectory.conf names them,
    // relative ones taken from `base`.
    VCardSource(QStringList paths, QString base, VCardLimits limits = {});
    // Never waits for a worker: a reading, a match or a look at the files
    // still running stops at its next entry, line or file.
    ~VCardSource() override;

    void search(const QString& text, Done done) override;
    void cancel() override;

    // Matches returned by one search, best first.
    static constexpr qsizetype kMaxResults = 100;
    // The least time between two looks at the files in the folders.
    static constexpr int kFolderFilesCheckMs = 1000;

    // Searches the entries read so far, on the caller's thread (benchmarks).
    SearchResult searchNow(const QString& text) const;
    qsizetype size() const;
    // True once the first reading is done.
    bool ready() const { return m_index != nullptr; }
    // How many times a folder was listed (tests, benchmarks).
    int listings() const { return m_shared->listings; }

    // What a file or folder looked like: a change of any of these is a change.
    struct Stamp
    {
        bool exists = false;
        bool folder = false;
        qint64 size = -1;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        static Stamp of(const QString& path);
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

private:
    struct Index
    {
        std::vector<IndexedEntry> entries;
        QStringList problems; // one line per file that had any
        // The files found in the folders, as they were when read.
        std::vector<std::pair<QString, Stamp>> folderFiles;
    };
    // What the worker threads and this object share; a worker reports only
    // while `receiver` is set, and stops early once `stop` is.
    struct Shared
    {
        std::mutex mutex;
        QObject* receiver = nullptr;
        std::atomic<bool> stop{false};
        std::atomic<int> listings{0};
    };

    QStringList resolvedPaths() const;
    std::vector<Stamp> currentStamps() const;
    void reloadIfChanged();
    void startReading();
    void startFolderFilesCheck();
    void loaded(std::shared_ptr<const Index> index);
    void startMatch(const QString& text);
    void matched(quint64 generation, const SearchResult& result);
    void stopMatch();

    QStringList m_paths;
    QString m_base;
    VCardLimits m_limits;
    std::shared_ptr<const Index> m_index;
    std::vector<Stamp> m_stamps; // of the named paths being read or last read
    bool m_loading = false;
    bool m_checking = false;
    QElapsedTimer m_lastCheck;
    std::shared_ptr<Shared> m_shared;

    quint64 m_generation = 0;
    QString m_pendingText;                          // a search that waits for the first reading
    Done m_done;                                    // the search being answered
    std::shared_ptr<std::atomic<bool>> m_matchStop; // of the match that runs
};

} // namespace zelpho::directory
