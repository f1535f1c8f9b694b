#pragma once

#include "client/directory/directory.h"
#include "client/directory/directoryconfig.h"
#include "shared/settings.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// All sources searched as one: each search goes to every source at once, and
// the matches are put in one order as the answers come in.
namespace zelpho::directory {

class Directory
{
public:
    struct Update
    {
        std::vector<Entry> entries; // best first, at most the search's limit
        QStringList errors;         // one line per source that failed, named
        bool finished = false;      // every source has answered
    };
    using Updated = std::function<void(const Update&)>;

    // The number an entry's number reaches on the line, for telling two
    // entries of one number apart from two numbers ("+49 30 1234-56" and
    // "030 123456" are one for an office in Berlin). Empty: no number.
    using NumberKey = std::function<QString(const QString& number)>;

    Directory();
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // Sources are asked in the order added; `from` names the source in
    // errors and marks the recent numbers, which alone answer an empty text.
    void addSource(std::unique_ptr<Source> source, Origin from);
    bool empty() const { return m_slots.empty(); }
    // True when a source other than the recent numbers is there: names can
    // be searched.
    bool searchesNames() const;
    // Set by whoever builds the directory, from the settings it dials with
    // (dialledNumberKey); without it a number's digits are compared. A
    // number's key is made once and kept until the key is set again (set it
    // again when the rules change).
    void setNumberKey(NumberKey key);
    // What tells `number` apart in the matches: its key, else its digits.
    QString numberIdentity(const QString& number) const;

    // Starts a search; a running one is cancelled first. `updated` is called
    // from the event loop after each source's answer, the last time with
    // `finished` set; never from within search().
    void search(const QString& text, Updated updated, int limit = 20);
    void cancel();

    // The order of the matches, the same for every source: how well the
    // text matches (the recent numbers first for an empty text or digits),
    // then recent before address book before directory, then by name; a
    // name is looked at up to its kRankedNameLength'th character (its source
    // matched it whole).
    //
    // One number is listed once (its number's key equal, see NumberKey), in
    // the place of its best match, under the name of the richest entry
    // (mergedName), with every source that listed it; but two different
    // names one source gives the same number (a switchboard's number in the
    // office directory under each person) stay two rows.
    static std::vector<Entry> rank(const QString& text, std::vector<Entry> entries, int limit,
                                   const NumberKey& numberKey = {});
    static constexpr qsizetype kRankedNameLength = 512;

private:
    struct Slot
    {
        std::unique_ptr<Source> source;
        Origin origin;
        bool answered = false;
        SearchResult result;
        QStringList keys; // the number keys of result.entries, made once per answer
    };
    void answered();
    QStringList numberKeys(const std::vector<Entry>& entries) const;

    std::unique_ptr<QObject> m_context; // for answers that need no source
    std::vector<Slot> m_slots;
    quint64 m_generation = 0;
    QString m_text;
    int m_limit = 20;
    Updated m_updated;
    NumberKey m_numberKey;
    // The keys made so far, by number: typing on asks again for the numbers
    // the last keystroke brought.
    mutable QHash<QString, QString> m_keys;
    static constexpr qsizetype kMaxKeptKeys = 20000;
    static constexpr double kKeyBudgetMs = 20; // CPU time per answer, on the window's thread
};

// The number `number` reaches once the dialling rules of `settings` (the
// routing table, the in-house test, the outside-line code) have made it what
// is sent, with an extension that is not dialled kept apart (two extensions
// behind one switchboard are two people); empty for no number. Directory's
// NumberKey for a client dialling with `settings`.
QString dialledNumberKey(const QString& number, Settings settings);

// Every source of an entry: its own first, then those merged into it.
std::vector<Origin> entryOrigins(const Entry& entry);

// What the sources a process makes take from it: how long they wait for
// their servers, and the language of what they say.
struct SourceContext
{
    // 0: a CardDAV search answers at once from the local copy and the sync
    // runs beside it (the window, the desktop's search). Else a search that
    // starts a sync waits for it at most this long (`zelpho --find`, which
    // answers once and ends).
    std::chrono::milliseconds cardDavSync{0};
    // A CardDAV server's refusal of the login in German (the settings'
    // language for messages, Settings::isGerman()), else English.
    bool german = false;
};

// Adds the sources ZelphoDirectory.conf turns on (the address books, the
// office directory) to `directory`. The recent numbers are the caller's.
// A new kind of source is one addSource line in here.
void addConfiguredSources(Directory& directory, const DirectoryConfig& config,
                          const SourceContext& context = {});

} // namespace zelpho::directory
