#pragma once

#include "client/directory/directory.h"
#include "client/directory/directoryconfig.h"

#include <QObject>
#include <QString>
#include <QStringList>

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
    static std::vector<Entry> rank(const QString& text, std::vector<Entry> entries, int limit);
    static constexpr qsizetype kRankedNameLength = 512;

private:
    struct Slot
    {
        std::unique_ptr<Source> source;
        Origin origin;
        bool answered = false;
        SearchResult result;
    };
    void answered();

    std::unique_ptr<QObject> m_context; // for answers that need no source
    std::vector<Slot> m_slots;
    quint64 m_generation = 0;
    QString m_text;
    int m_limit = 20;
    Updated m_updated;
};

// Adds the sources ZelphoDirectory.conf turns on (the address books, the
// office directory) to `directory`. The recent numbers are the caller's.
// A new kind of source is one addSource line in here.
void addConfiguredSources(Directory& directory, const DirectoryConfig& config);

} // namespace zelpho::directory
