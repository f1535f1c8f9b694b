#pragma once

#include "client/directory/match.h"
#include "client/directory/vcard.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The user's address books as a source. The files are read on a worker
// thread and read again when they change (checked at each search: a file's
// time and size, a folder's list of files); a search meanwhile answers from
// what was read before, and the first search waits for the first reading.
namespace zelpho::directory {

class VCardSource : public QObject, public Source
{
public:
    // `paths`: files and folders as ZelphoDirectory.conf names them,
    // relative ones taken from `base`.
    VCardSource(QStringList paths, QString base, VCardLimits limits = {});
    ~VCardSource() override;

    void search(const QString& text, Done done) override;
    void cancel() override;

    // Matches returned by one search, best first.
    static constexpr qsizetype kMaxResults = 100;

    // Searches the entries read so far at once (benchmarks, tests).
    SearchResult searchNow(const QString& text) const;
    qsizetype size() const;
    // True once the first reading is done.
    bool ready() const { return m_index != nullptr; }

private:
    struct Index
    {
        std::vector<IndexedEntry> entries;
        QStringList problems; // one line per file that had any
    };
    struct Stamp
    {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    // What the reader thread and this object share; the thread reports only
    // while `receiver` is set.
    struct Shared
    {
        std::mutex mutex;
        QObject* receiver = nullptr;
        std::atomic<bool> stop{false};
    };

    std::vector<Stamp> currentStamps() const;
    void reloadIfChanged();
    void loaded(std::shared_ptr<const Index> index);
    void answer(quint64 generation);

    QStringList m_paths;
    QString m_base;
    VCardLimits m_limits;
    std::shared_ptr<const Index> m_index;
    std::vector<Stamp> m_stamps; // of the files being read or last read
    bool m_loading = false;
    std::shared_ptr<Shared> m_shared;

    quint64 m_generation = 0;
    QString m_pendingText; // a search that waits for the reading
    Done m_pendingDone;
};

} // namespace zelpho::directory
