#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Finding a number by name: the office directory (LDAP), the user's address
// books (vCard) and the numbers dialled last. No widgets.
namespace zelpho::directory {

// What kind of number an entry holds, as the source labels it.
enum class Kind { Work, Mobile, Home, Other };
// Where an entry came from.
// CardDav: a CardDAV server's address books (through their local copy);
// Eds: the desktop's address books (Evolution Data Server).
enum class Origin { Ldap, VCard, Recent, CardDav, Eds };

struct Entry
{
    QString name;   // as the source spells it, may be empty (a recent number)
    QString number; // as stored ("+49 30 1234-56"); the dialling rules apply when dialled
    Kind kind = Kind::Other;
    Origin origin = Origin::Recent;
    // The other sources that listed the same number, when the matches of
    // several sources were merged into this entry: a bit (1 << Origin) each.
    unsigned alsoFrom = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// The office directory as ZelphoDirectory.conf's [LDAP] group names it.
struct LdapConfig
{
    QStringList uris; // tried in order; ldap:// or ldaps://
    QString base;
    QString bindDn; // empty: anonymous
    QString password;
    bool startTls = false;
    QString caFile; // empty: the system's certificates
    bool enabled() const { return !uris.isEmpty(); }
    friend bool operator==(const LdapConfig&, const LdapConfig&) = default;
};

// The outcome of one search of one source.
struct SearchResult
{
    std::vector<Entry> entries;
    QString error;        // one line for the user; empty when the source answered
    bool partial = false; // a limit cut the answer short; `entries` are what came
};

// A source that answers later, through the event loop, and never blocks it.
class Source
{
public:
    using Done = std::function<void(const SearchResult&)>;
    virtual ~Source() = default;
    // Starts a search for what the user typed. A search still running is
    // cancelled first: its `done` is never called. `done` is called exactly
    // once for a search that is not cancelled, never from within search().
    virtual void search(const QString& text, Done done) = 0;
    virtual void cancel() = 0;
};

} // namespace zelpho::directory
