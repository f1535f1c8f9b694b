/*
 * Serves searches over contacts read from vCard files and folders, from an index built on the
 * thread pool. reloadIfChanged compares stat stamps of the named paths and reads everything again
 * when they differ; files found inside folders are checked in the background, at most once per
 * kFolderFilesCheckMs. Workers reach the source only through Shared: under its mutex they post
 * queued calls while receiver is set, and the destructor clears it and raises stop. Each search
 * bumps m_generation so that matched drops answers of replaced or cancelled searches, and a search
 * made before the first index waits in m_pendingText until loaded starts it.
 */
#include "client/directory/vcardsource.h"

#include "client/directory/directoryconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace zelpho::directory {
namespace {

qint64 nanoseconds(const struct timespec& t)
{
    // One number per time, so stamps compare simply: 2 s and 5 ns give 2000000005.
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The matches of `text` with the books' problems as the error; nothing when
// `stop` was set meanwhile.
std::optional<SearchResult> matchEntries(const std::vector<IndexedEntry>& entries,
                                         const QStringList& problems, const QString& text,
                                         const std::atomic<bool>* stop)
{
    std::optional<SearchResult> result = bestMatches(entries, text, VCardSource::kMaxResults, stop);
    if (result && !problems.isEmpty())
        result->error = problems.join(QStringLiteral("; "));
    return result;
}

} // namespace

VCardSource::Stamp VCardSource::Stamp::of(const QString& path)
{
    struct stat st;
    // A path that stat cannot reach gives the default Stamp rather than an error.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    Stamp s;
    s.exists = true;
    s.folder = S_ISDIR(st.st_mode);
    s.size = qint64(st.st_size);
    s.device = quint64(st.st_dev);
    // With device, inode and change time, a file replaced at the same path by another of equal
    // size and modification time still changes the stamp.
    s.inode = quint64(st.st_ino);
#ifdef __APPLE__
    s.modifiedNs = nanoseconds(st.st_mtimespec);
    s.changedNs = nanoseconds(st.st_ctimespec);
#else
    s.modifiedNs = nanoseconds(st.st_mtim);
    s.changedNs = nanoseconds(st.st_ctim);
#endif
    return s;
}

VCardSource::VCardSource(QStringList paths, QString base, VCardLimits limits)
    : m_paths(std::move(paths)), m_base(std::move(base)), m_limits(limits),
      m_shared(std::make_shared<Shared>())
{
    // Set before the first read starts, since workers post only while it is set.
    m_shared->receiver = this;
    reloadIfChanged();
}

VCardSource::~VCardSource()
{
    stopMatch();
    // Under the mutex no worker is between its receiver check and its post, so after this none can
    // reach the dying object; stop ends running reads and checks.
    std::lock_guard lock(m_shared->mutex);
    m_shared->receiver = nullptr;
    m_shared->stop = true;
}

QStringList VCardSource::resolvedPaths() const
{
    // As expandVCardPaths takes them.
    QStringList out;
    // For example, base "/etc/x" and "books/a.vcf" give "/etc/x/books/a.vcf"; absolute paths stay
    // as they are.
    for (QString path : m_paths) {
        if (path.startsWith(QStringLiteral("~/")))
            path = QDir::home().filePath(path.mid(2));
        out << QDir(m_base).filePath(path);
    }
    return out;
}

std::vector<VCardSource::Stamp> VCardSource::currentStamps() const
{
    std::vector<Stamp> stamps;
    for (const QString& path : resolvedPaths())
        stamps.push_back(Stamp::of(path));
    return stamps;
}

void VCardSource::reloadIfChanged()
{
    // One read at a time; a change made during it is seen by a later search.
    if (m_loading)
        return;
    // The named files and folders only: a folder of 100,000 files is not
    // listed here.
    std::vector<Stamp> stamps = currentStamps();
    // Named paths unchanged: only the files inside folders may still have changed.
    if (m_index && stamps == m_stamps) {
        startFolderFilesCheck();
        return;
    }
    m_stamps = std::move(stamps);
    startReading();
}

void VCardSource::startReading()
{
    m_loading = true;
    const QStringList paths = resolvedPaths();
    const VCardLimits limits = m_limits;
    std::shared_ptr<Shared> shared = m_shared;
    // The worker holds copies and Shared only, never this.
    QThreadPool::globalInstance()->start([paths, limits, shared] {
        auto index = std::make_shared<Index>();
        QStringList files;
        QStringList inFolders;
        for (const QString& path : paths) {
            if (QFileInfo(path).isDir()) {
                ++shared->listings;
                const QStringList found = expandVCardPaths({path}, QString());
                inFolders << found;
                files << found;
            } else {
                files << path;
            }
        }
        // A file named directly and also found in a folder is read once.
        files.removeDuplicates();
        // The entry limit covers all files together: with 100000, a first file of 60000 numbers
        // leaves 40000 for the rest.
        qsizetype room = limits.maxEntries;
        for (const QString& file : files) {
            if (shared->stop)
                return;
            // Stamped before reading, so an edit during the read shows at the next check.
            if (inFolders.contains(file))
                index->folderFiles.emplace_back(file, Stamp::of(file));
            VCardLimits each = limits;
            each.maxEntries = std::max<qsizetype>(room, 0);
            VCardResult r = readVCardFile(file, each, &shared->stop);
            room -= qsizetype(r.entries.size());
            if (!r.problems.isEmpty())
                index->problems << QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(),
                                                                r.problems);
            // A false return ends the worker with nothing posted.
            if (!appendIndexed(index->entries, std::move(r.entries), &shared->stop))
                return;
        }
        index->entries.shrink_to_fit();
        // Held while posting, so the destructor cannot run between the check and the call.
        std::lock_guard lock(shared->mutex);
        if (QObject* receiver = shared->receiver) {
            auto* self = static_cast<VCardSource*>(receiver);
            std::shared_ptr<const Index> done = std::move(index);
            QMetaObject::invokeMethod(
                receiver, [self, done] { self->loaded(done); }, Qt::QueuedConnection);
        }
    });
}

void VCardSource::startFolderFilesCheck()
{
    if (m_checking || !m_index || m_index->folderFiles.empty() ||
        (m_lastCheck.isValid() && m_lastCheck.elapsed() < kFolderFilesCheckMs))
        return;
    m_checking = true;
    // The interval counts from the start of this check.
    m_lastCheck.start();
    std::shared_ptr<const Index> index = m_index;
    std::shared_ptr<Shared> shared = m_shared;
    QThreadPool::globalInstance()->start([index, shared] {
        bool changed = false;
        for (const auto& [file, stamp] : index->folderFiles) {
            if (shared->stop)
                return;
            // Files added to or removed from a folder change the folder's own stamp, which
            // reloadIfChanged sees; this catches edits to files already listed.
            if (Stamp::of(file) != stamp) {
                changed = true;
                break;
            }
        }
        std::lock_guard lock(shared->mutex);
        if (QObject* receiver = shared->receiver) {
            auto* self = static_cast<VCardSource*>(receiver);
            QMetaObject::invokeMethod(
                receiver,
                [self, index, changed] {
                    self->m_checking = false;
                    // Read again unless a reading already started since.
                    if (changed && !self->m_loading && self->m_index == index)
                        self->startReading();
                },
                Qt::QueuedConnection);
        }
    });
}

void VCardSource::loaded(std::shared_ptr<const Index> index)
{
    m_index = std::move(index);
    m_loading = false;
    // Delays the next folder check by a full interval.
    m_lastCheck.start(); // the files were looked at just now
    // Only when a search is waiting for its answer and no match is running.
    if (m_done && !m_matchStop)
        startMatch(std::exchange(m_pendingText, QString()));
}

void VCardSource::search(const QString& text, Done done)
{
    stopMatch();
    // A match of the previous search that answers late no longer fits this generation and is
    // dropped.
    ++m_generation;
    m_done = std::move(done);
    reloadIfChanged();
    if (!m_index) {
        // Only the latest text waits; loaded starts it.
        m_pendingText = text;
        return;
    }
    startMatch(text);
}

void VCardSource::startMatch(const QString& text)
{
    const quint64 generation = m_generation;
    // Set when this search is cancelled or replaced, and when the source goes.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_matchStop = stop;
    std::shared_ptr<const Index> index = m_index;
    std::shared_ptr<Shared> shared = m_shared;
    QThreadPool::globalInstance()->start([index, shared, stop, text, generation] {
        std::optional<SearchResult> result =
            matchEntries(index->entries, index->problems, text, stop.get());
        if (!result)
            return;
        std::lock_guard lock(shared->mutex);
        if (QObject* receiver = shared->receiver) {
            auto* self = static_cast<VCardSource*>(receiver);
            QMetaObject::invokeMethod(
                receiver,
                [self, generation, result = std::move(*result)] {
                    self->matched(generation, result);
                },
                Qt::QueuedConnection);
        }
    });
}

void VCardSource::matched(quint64 generation, const SearchResult& result)
{
    // A stale or cancelled search's answer is dropped.
    if (generation != m_generation || !m_done)
        return;
    m_matchStop.reset();
    // Cleared before the call, so the callback may start a new search.
    Done done = std::exchange(m_done, nullptr);
    done(result);
}

void VCardSource::stopMatch()
{
    // Lets the running match end early; the worker keeps its own reference to the flag.
    if (m_matchStop)
        *m_matchStop = true;
    m_matchStop.reset();
}

void VCardSource::cancel()
{
    stopMatch();
    // Drops a result already posted but not yet delivered.
    ++m_generation;
    m_done = nullptr;
    m_pendingText.clear();
}

SearchResult VCardSource::searchNow(const QString& text) const
{
    if (!m_index)
        return {};
    // With no stop flag a result is always given; before the first index it is empty.
    return *matchEntries(m_index->entries, m_index->problems, text, nullptr);
}

qsizetype VCardSource::size() const
{
    // Zero until the first reading is loaded.
    return m_index ? qsizetype(m_index->entries.size()) : 0;
}

} // namespace zelpho::directory
