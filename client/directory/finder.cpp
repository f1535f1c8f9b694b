#include "client/directory/finder.h"

#include "client/dialling/dialplan.h"
#include "client/directory/carddavoptions.h"
#include "client/directory/edsprobe.h"
#include "client/directory/match.h"
#include "client/directory/sourcemodule.h"
#include "client/directory/vcardsource.h"

#include <QCoreApplication>
#include <QHash>

#include <time.h>

#include <algorithm>

namespace zelpho::directory {
namespace {

// CPU time of the calling thread, in ms.
double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

unsigned originBit(Origin o)
{
    return 1u << unsigned(o);
}

// Where a name is the best one for a number several sources list: the
// user's own address books (a file, a CardDAV server, the desktop's) name
// people as the user knows them, then the office directory, then the recent
// numbers (whose names are copies of a name a source gave once).
int namingRank(Origin o)
{
    switch (o) {
    case Origin::VCard:
    case Origin::CardDav:
    case Origin::Eds:
        return 0;
    case Origin::Ldap:
        return 1;
    case Origin::Recent:
        break;
    }
    return 2;
}

// Whether `candidate` names a number better than `current`, another entry
// of the same number: one with a name over one without, then the source
// (namingRank), then the longer, fuller name ("Anna Müller" over "Anna").
// On a tie the better match stays.
bool richer(const Entry& candidate, const Entry& current)
{
    const QString a = candidate.name.trimmed();
    const QString b = current.name.trimmed();
    if (a.isEmpty() || b.isEmpty())
        return b.isEmpty() && !a.isEmpty();
    if (namingRank(candidate.origin) != namingRank(current.origin))
        return namingRank(candidate.origin) < namingRank(current.origin);
    return a.size() > b.size();
}

std::vector<Entry> rankKeyed(const QString& text, std::vector<Entry> entries,
                             const QStringList& keys, int limit)
{
    const Query query = Query::parse(text);
    const bool recentFirst = query.empty() || !query.digits.isEmpty();
    struct Ranked
    {
        int score;
        int order; // position in `entries`: the sources' own order on a tie
        IndexedEntry e;
        QString numberKey;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(entries.size());
    int order = 0;
    for (Entry& entry : entries) {
        // Sources have matched the whole name already; the order among them
        // looks at its start only, so a name of 16,000 characters (an
        // address book may hold one) costs the window's thread no more than
        // a short one.
        IndexedEntry e{std::move(entry), {}, {}};
        e.key = foldForSearch(e.entry.name.left(Directory::kRankedNameLength));
        e.digits = numberDigits(e.entry.number);
        int score = matchScore(query, e);
        // A source may find what the name alone does not show (a mail
        // address, another attribute): it stays, last.
        score = std::max(score, 1);
        if (recentFirst && e.entry.origin == Origin::Recent)
            score += 1000;
        QString numberKey = order < keys.size() ? keys[order] : QString();
        if (numberKey.isEmpty())
            numberKey = e.digits.isEmpty() ? e.entry.number : e.digits;
        ranked.push_back({score, order++, std::move(e), std::move(numberKey)});
    }
    // The user's own address books (files, a CardDAV server, the desktop's)
    // before the office directory.
    auto originRank = [](Origin o) { return o == Origin::Recent ? 0 : o == Origin::Ldap ? 2 : 1; };
    std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.e.entry.origin != b.e.entry.origin)
            return originRank(a.e.entry.origin) < originRank(b.e.entry.origin);
        if (const int c = QString::compare(a.e.key, b.e.key); c != 0)
            return c < 0;
        return a.order < b.order;
    });

    // One row per number, in the place of its best match. Every entry is
    // looked at, also once the rows are full: the name of a number listed
    // last (a recent number found by its digits first) comes from further
    // down.
    struct Row
    {
        Entry entry;
        QString nameKey; // the folded name the row was made with
        unsigned origins = 0;
    };
    std::vector<Row> rows;
    QHash<QString, std::vector<size_t>> byNumber;
    for (Ranked& r : ranked) {
        std::vector<size_t>& same = byNumber[r.numberKey];
        // An entry joins a row of its number unless both have a name, the
        // names differ and the row has one from the entry's source already.
        auto joins = [&](size_t i) {
            const Row& row = rows[i];
            return r.e.entry.name.trimmed().isEmpty() || row.entry.name.trimmed().isEmpty() ||
                   row.nameKey == r.e.key || !(row.origins & originBit(r.e.entry.origin));
        };
        const auto into = std::find_if(same.begin(), same.end(), joins);
        if (into != same.end()) {
            Row& row = rows[*into];
            row.origins |= originBit(r.e.entry.origin);
            if (richer(r.e.entry, row.entry)) {
                row.entry = std::move(r.e.entry);
                row.nameKey = std::move(r.e.key);
            }
            continue;
        }
        if (int(rows.size()) >= limit)
            continue;
        same.push_back(rows.size());
        const unsigned bit = originBit(r.e.entry.origin);
        rows.push_back({std::move(r.e.entry), std::move(r.e.key), bit});
    }
    std::vector<Entry> out;
    out.reserve(rows.size());
    for (Row& row : rows) {
        row.entry.alsoFrom = row.origins & ~originBit(row.entry.origin);
        out.push_back(std::move(row.entry));
    }
    return out;
}

} // namespace

Directory::Directory() : m_context(std::make_unique<QObject>()) {}
Directory::~Directory()
{
    cancel();
}

void Directory::addSource(std::unique_ptr<Source> source, Origin from)
{
    m_slots.push_back(Slot{std::move(source), from, false, {}, {}});
}

bool Directory::searchesNames() const
{
    return std::any_of(m_slots.begin(), m_slots.end(),
                       [](const Slot& s) { return s.origin != Origin::Recent; });
}

void Directory::search(const QString& text, Updated updated, int limit)
{
    cancel();
    const quint64 generation = m_generation;
    m_text = text;
    m_limit = limit;
    m_updated = std::move(updated);
    const bool blank = text.trimmed().isEmpty();
    for (Slot& slot : m_slots) {
        slot.result = {};
        slot.keys.clear();
        // Only the recent numbers answer an empty text; the others would
        // list everything.
        slot.answered = blank && slot.origin != Origin::Recent;
    }
    bool asked = false;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].answered)
            continue;
        asked = true;
        m_slots[i].source->search(text, [this, i, generation](const SearchResult& result) {
            if (generation != m_generation)
                return;
            m_slots[i].answered = true;
            m_slots[i].result = result;
            m_slots[i].keys = numberKeys(result.entries);
            answered();
        });
    }
    if (!asked) {
        // Nothing to ask: the answer still comes through the event loop.
        QMetaObject::invokeMethod(
            m_context.get(),
            [this, generation] {
                if (generation == m_generation)
                    answered();
            },
            Qt::QueuedConnection);
    }
}

void Directory::cancel()
{
    ++m_generation;
    for (Slot& slot : m_slots)
        if (!slot.answered)
            slot.source->cancel();
    m_updated = nullptr;
}

void Directory::answered()
{
    Update update;
    std::vector<Entry> all;
    QStringList keys;
    update.finished = true;
    for (const Slot& slot : m_slots) {
        if (!slot.answered) {
            update.finished = false;
            continue;
        }
        all.insert(all.end(), slot.result.entries.begin(), slot.result.entries.end());
        // One key per entry, an empty one (the digits) where none was made.
        for (size_t k = 0; k < slot.result.entries.size(); ++k)
            keys << (qsizetype(k) < slot.keys.size() ? slot.keys[qsizetype(k)] : QString());
        if (!slot.result.error.isEmpty())
            update.errors << QStringLiteral("%1: %2").arg(originName(slot.origin),
                                                          slot.result.error);
    }
    update.entries = rankKeyed(m_text, std::move(all), keys, m_limit);
    // The callback may start the next search.
    Updated call = m_updated;
    if (update.finished)
        m_updated = nullptr;
    if (call)
        call(update);
}

std::vector<Entry> Directory::rank(const QString& text, std::vector<Entry> entries, int limit,
                                   const NumberKey& numberKey)
{
    QStringList keys;
    if (numberKey) {
        keys.reserve(qsizetype(entries.size()));
        for (const Entry& e : entries)
            keys << numberKey(e.number);
    }
    return rankKeyed(text, std::move(entries), keys, limit);
}

void Directory::setNumberKey(NumberKey key)
{
    m_numberKey = std::move(key);
    m_keys.clear();
}

QString Directory::numberIdentity(const QString& number) const
{
    QString key = numberKeys({Entry{{}, number, Kind::Other, Origin::Recent}}).value(0);
    if (key.isEmpty())
        key = numberDigits(number);
    return key.isEmpty() ? number : key;
}

QStringList Directory::numberKeys(const std::vector<Entry>& entries) const
{
    QStringList keys;
    if (!m_numberKey)
        return keys;
    // Bounded: a long session's numbers start over rather than pile up.
    if (m_keys.size() > kMaxKeptKeys)
        m_keys.clear();
    keys.reserve(qsizetype(entries.size()));
    // Each key is a pass through the routing table. A table of many
    // thousand rows must not hold the window's thread with an answer's
    // keys: past the budget (the thread's own CPU time, which a busy
    // machine does not use up) a number goes by its digits this time, and
    // its key is made at a later keystroke.
    const double start = threadCpuMs();
    for (const Entry& e : entries) {
        auto kept = m_keys.constFind(e.number);
        if (kept == m_keys.constEnd()) {
            if (threadCpuMs() - start >= kKeyBudgetMs) {
                keys << QString();
                continue;
            }
            kept = m_keys.insert(e.number, m_numberKey(e.number));
        }
        keys << *kept;
    }
    return keys;
}

QString dialledNumberKey(const QString& number, Settings settings)
{
    // The settings' own routing table: the settings database's is read at
    // the first dial, which copies it into the record the caller passes.
    const DialPlan plan = planDial(number, settings, {});
    if (plan.empty())
        return {};
    if (plan.parts.kind == NumberAndRest::Kind::Extension)
        return plan.toSend + u'\x1f' + withAsciiDigits(plan.parts.extension);
    return plan.toSend;
}

std::vector<Origin> entryOrigins(const Entry& entry)
{
    std::vector<Origin> out{entry.origin};
    for (Origin o : {Origin::Ldap, Origin::VCard, Origin::CardDav, Origin::Eds, Origin::Recent})
        if (o != entry.origin && (entry.alsoFrom & originBit(o)))
            out.push_back(o);
    return out;
}

void addConfiguredSources(Directory& directory, const DirectoryConfig& config,
                          const SourceContext& context)
{
    if (!config.vcardPaths.isEmpty())
        directory.addSource(std::make_unique<VCardSource>(config.vcardPaths, config.folder),
                            Origin::VCard);
    // The office directory's libraries (OpenLDAP, SASL, TLS) come with its
    // module, only for a configuration that names a server.
    if (config.ldap.enabled())
        directory.addSource(sourceFromModule(ZELPHO_LDAP_MODULE, "zelpho_ldap_source", config.ldap),
                            Origin::Ldap);
    // CardDAV servers' books through their local copy; Qt Network comes with
    // the module, only for a configuration with a [CardDAV] group.
    if (!config.cardDav.empty())
        directory.addSource(
            sourceFromModule(
                ZELPHO_CARDDAV_MODULE, "zelpho_carddav_source",
                carddav::sourceOptions(config.cardDav, context.cardDavSync, context.german)),
            Origin::CardDav);
#ifdef ZELPHO_EDS_MODULE
    // The desktop's address books where the session runs them: the bus is
    // asked without waiting, and libebook comes with the module. Where they
    // are not running, nothing is said.
    if (config.edsEnabled && edsRunning())
        directory.addSource(sourceFromModule(ZELPHO_EDS_MODULE, "zelpho_eds_source", config),
                            Origin::Eds);
#endif
}

} // namespace zelpho::directory
