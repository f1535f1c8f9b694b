#include "client/directory/vcardsource.h"

#include "client/directory/directoryconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace zelpho::directory {

VCardSource::VCardSource(QStringList paths, QString base, VCardLimits limits)
    : m_paths(std::move(paths)), m_base(std::move(base)), m_limits(limits),
      m_shared(std::make_shared<Shared>())
{
    m_shared->receiver = this;
    reloadIfChanged();
}

VCardSource::~VCardSource()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->receiver = nullptr;
    m_shared->stop = true;
}

std::vector<VCardSource::Stamp> VCardSource::currentStamps() const
{
    std::vector<Stamp> stamps;
    for (const QString& path : expandVCardPaths(m_paths, m_base)) {
        const QFileInfo info(path);
        stamps.push_back({path, info.lastModified(), info.exists() ? info.size() : -1});
    }
    return stamps;
}

void VCardSource::reloadIfChanged()
{
    if (m_loading)
        return;
    std::vector<Stamp> stamps = currentStamps();
    if (m_index && stamps == m_stamps)
        return;
    m_stamps = std::move(stamps);
    m_loading = true;
    QStringList files;
    for (const Stamp& s : m_stamps)
        files << s.path;
    const VCardLimits limits = m_limits;
    std::shared_ptr<Shared> shared = m_shared;
    QThreadPool::globalInstance()->start([files, limits, shared] {
        auto index = std::make_shared<Index>();
        qsizetype room = limits.maxEntries;
        for (const QString& file : files) {
            if (shared->stop)
                return;
            VCardLimits each = limits;
            each.maxEntries = std::max<qsizetype>(room, 0);
            VCardResult r = readVCardFile(file, each, &shared->stop);
            room -= qsizetype(r.entries.size());
            if (!r.problems.isEmpty())
                index->problems << QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(),
                                                                r.problems);
            index->entries.reserve(index->entries.size() + r.entries.size());
            QString lastName, lastKey;
            for (Entry& e : r.entries) {
                IndexedEntry ie;
                // The numbers of one card share its name and its key.
                if (e.name == lastName) {
                    ie.key = lastKey;
                    e.name = lastName;
                } else {
                    ie.key = foldForSearch(e.name);
                    lastName = e.name;
                    lastKey = ie.key;
                }
                ie.digits = numberDigits(e.number);
                ie.entry = std::move(e);
                index->entries.push_back(std::move(ie));
            }
        }
        index->entries.shrink_to_fit();
        std::lock_guard lock(shared->mutex);
        if (QObject* receiver = shared->receiver) {
            auto* self = static_cast<VCardSource*>(receiver);
            std::shared_ptr<const Index> done = std::move(index);
            QMetaObject::invokeMethod(
                receiver, [self, done] { self->loaded(done); }, Qt::QueuedConnection);
        }
    });
}

void VCardSource::loaded(std::shared_ptr<const Index> index)
{
    m_index = std::move(index);
    m_loading = false;
    if (m_pendingDone) {
        Done done = std::move(m_pendingDone);
        m_pendingDone = nullptr;
        const QString text = std::exchange(m_pendingText, QString());
        done(searchNow(text));
    }
}

void VCardSource::search(const QString& text, Done done)
{
    const quint64 generation = ++m_generation;
    reloadIfChanged();
    if (!m_index) {
        m_pendingText = text;
        m_pendingDone = std::move(done);
        return;
    }
    m_pendingDone = nullptr;
    QTimer::singleShot(0, this, [this, generation, text, done = std::move(done)] {
        if (generation == m_generation)
            done(searchNow(text));
    });
}

void VCardSource::cancel()
{
    ++m_generation;
    m_pendingDone = nullptr;
}

SearchResult VCardSource::searchNow(const QString& text) const
{
    SearchResult result;
    if (!m_index)
        return result;
    if (!m_index->problems.isEmpty())
        result.error = m_index->problems.join(QStringLiteral("; "));
    const Query query = Query::parse(text);
    if (query.empty())
        return result;
    std::vector<std::pair<int, const IndexedEntry*>> found;
    for (const IndexedEntry& e : m_index->entries) {
        if (const int score = matchScore(query, e))
            found.emplace_back(score, &e);
    }
    const qsizetype keep = std::min<qsizetype>(kMaxResults, qsizetype(found.size()));
    std::partial_sort(found.begin(), found.begin() + keep, found.end(),
                      [](const auto& a, const auto& b) {
                          // On a tie, the order of the files.
                          return a.first != b.first ? a.first > b.first : a.second < b.second;
                      });
    result.partial = qsizetype(found.size()) > keep;
    for (qsizetype i = 0; i < keep; ++i)
        result.entries.push_back(found[size_t(i)].second->entry);
    return result;
}

qsizetype VCardSource::size() const
{
    return m_index ? qsizetype(m_index->entries.size()) : 0;
}

} // namespace zelpho::directory
