#pragma once

#include "client/directory/directory.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

// How typed text meets an entry: the same rules for every source, so the
// matches of all sources can be put in one order.
namespace zelpho::directory {

// Text as it is compared: case folded, accents dropped ("Müller" -> "muller").
QString foldForSearch(const QString& text);

// The digits of a number ("+49 30 1234-56" -> "4930123456").
QString numberDigits(const QString& number);

// What the user typed, taken apart once per search.
struct Query
{
    QStringList words; // folded, each must be found
    QString digits;    // the digits when the text holds nothing but digits and number signs
    bool empty() const { return words.isEmpty() && digits.isEmpty(); }
    static Query parse(const QString& text);
};

// An entry with its search keys, made once when the source is read.
struct IndexedEntry
{
    Entry entry;
    QString key;    // foldForSearch(name)
    QString digits; // numberDigits(number)
    static IndexedEntry make(Entry entry);
};

// How well an entry matches: 0 none, higher better. Every word must start a
// word of the name (or be found inside it, which counts less), or the digits
// must be found in the number's digits (at the start counts more).
int matchScore(const Query& query, const QString& key, const QString& digits);
inline int matchScore(const Query& query, const IndexedEntry& e)
{
    return matchScore(query, e.key, e.digits);
}

// Appends `entries` with their search keys. The numbers of one card follow
// each other and share its name, whose key is made once for them. False
// (with `out` partly filled) when `stop` was set meanwhile.
bool appendIndexed(std::vector<IndexedEntry>& out, std::vector<Entry>&& entries,
                   const std::atomic<bool>* stop);

// The entries that match `text`, the best `keep` first (on a tie, in the
// order given), `partial` set when more matched. Nothing when `stop` was set
// meanwhile (checked at every entry: a name may be 16 KiB). For the sources
// that match what they hold in memory, off the caller's thread.
std::optional<SearchResult> bestMatches(const std::vector<IndexedEntry>& entries,
                                        const QString& text, qsizetype keep,
                                        const std::atomic<bool>* stop);

// The words of --find's output and the completion list.
QString kindName(Kind kind);     // work, mobile, home, other
QString originName(Origin from); // ldap, vcard, recent, carddav, eds

// A number that must never reach the line: it holds "##" or a control
// character. Refused when dialled, whatever the source.
bool unsafeNumber(const QString& number);

} // namespace zelpho::directory
