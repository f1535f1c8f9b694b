#include "client/directory/finder.h"

#include "client/directory/carddavoptions.h"
#include "client/directory/carddavoptions.h"
#include "client/directory/match.h"
#include "client/directory/sourcemodule.h"
#include "client/directory/vcardsource.h"

#include <QCoreApplication>

#include <algorithm>

namespace zelpho::directory {

Directory::Directory() : m_context(std::make_unique<QObject>()) {}
Directory::~Directory()
{
    cancel();
}

void Directory::addSource(std::unique_ptr<Source> source, Origin from)
{
    m_slots.push_back(Slot{std::move(source), from, false, {}});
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
    update.finished = true;
    for (const Slot& slot : m_slots) {
        if (!slot.answered) {
            update.finished = false;
            continue;
        }
        all.insert(all.end(), slot.result.entries.begin(), slot.result.entries.end());
        if (!slot.result.error.isEmpty())
            update.errors << QStringLiteral("%1: %2").arg(originName(slot.origin),
                                                          slot.result.error);
    }
    update.entries = rank(m_text, std::move(all), m_limit);
    // The callback may start the next search.
    Updated call = m_updated;
    if (update.finished)
        m_updated = nullptr;
    if (call)
        call(update);
}

std::vector<Entry> Directory::rank(const QString& text, std::vector<Entry> entries, int limit)
{
    const Query query = Query::parse(text);
    const bool recentFirst = query.empty() || !query.digits.isEmpty();
    struct Ranked
    {
        int score;
        int order; // position in `entries`: the sources' own order on a tie
        IndexedEntry e;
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
        e.key = foldForSearch(e.entry.name.left(kRankedNameLength));
        e.digits = numberDigits(e.entry.number);
        int score = matchScore(query, e);
        // A source may find what the name alone does not show (a mail
        // address, another attribute): it stays, last.
        score = std::max(score, 1);
        if (recentFirst && e.entry.origin == Origin::Recent)
            score += 1000;
        ranked.push_back({score, order++, std::move(e)});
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
    std::vector<Entry> out;
    std::vector<std::pair<QString, QString>> seen;
    for (Ranked& r : ranked) {
        if (int(out.size()) >= limit)
            break;
        // The same number under the same name from two sources: shown once.
        const std::pair<QString, QString> id{r.e.digits.isEmpty() ? r.e.entry.number : r.e.digits,
                                             r.e.key};
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        seen.push_back(id);
        out.push_back(std::move(r.e.entry));
    }
    return out;
}

void addConfiguredSources(Directory& directory, const DirectoryConfig& config)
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
        directory.addSource(sourceFromModule(ZELPHO_CARDDAV_MODULE, "zelpho_carddav_source",
                                             carddav::sourceOptions(config.cardDav)),
                            Origin::CardDav);
    // CardDAV servers' books through their local copy; Qt Network comes with
    // the module, only for a configuration with a [CardDAV] group.
    if (!config.cardDav.empty())
        directory.addSource(sourceFromModule(ZELPHO_CARDDAV_MODULE, "zelpho_carddav_source",
                                             carddav::sourceOptions(config.cardDav)),
                            Origin::CardDav);
}

} // namespace zelpho::directory
