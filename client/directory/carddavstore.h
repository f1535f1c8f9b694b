#pragma once

#include "client/directory/carddavxml.h"
#include "client/directory/vcard.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <vector>

// The local copy of CardDAV address books, kept in the user's cache folder,
// and the plan of a sync: which cards to fetch and which to drop. A copy is
// replaced only by one whole newer copy, never changed in place: a sync cut
// off anywhere leaves the last good copy as it was.
namespace zelpho::directory::carddav {

struct StoredCard
{
    QString etag;
    QByteArray data; // the card's text as the server sent it
    friend bool operator==(const StoredCard&, const StoredCard&) = default;
};

// One address book's copy: its cards by hrefKey() and the sync token that
// goes with them (empty: the server offers none, or no sync completed).
struct AddressBookCopy
{
    QString syncToken;
    std::map<QString, StoredCard> cards;
    friend bool operator==(const AddressBookCopy&, const AddressBookCopy&) = default;
};

// Cards of one address book a copy holds at most: the numbers of a source
// are bounded by the vCard reader (100,000), and a card without a number
// still takes room.
inline constexpr qsizetype kMaxCards = 200000;
// A copy file larger than this is not one this program wrote.
inline constexpr qint64 kMaxCopyBytes = 1024LL * 1024 * 1024;

// $XDG_CACHE_HOME/Zelpho, else ~/.cache/Zelpho, from the environment given.
QString cacheFolder(const QString& xdgCacheHome, const QString& home);

class CopyStore
{
public:
    // `cacheFolder`: the user's cache folder for the program (cacheFolder()).
    explicit CopyStore(const QString& cacheFolder);

    // Where one address book's copy lives: a folder per server and user
    // (CardDAV/<hash>, 0700) and a file per address book in it (0600).
    QString serverFolder(const QString& serverUrl, const QString& user) const;
    QString copyFile(const QString& serverUrl, const QString& user, const QUrl& book) const;

    // Reads a copy. A missing file is an empty copy; anything but a regular
    // file, or a file this program did not write, is an empty copy and a reason.
    AddressBookCopy load(const QString& file, QString* error = nullptr) const;

    // Replaces the copy with `copy` in one step: the new copy goes into a
    // temporary file beside it, which is renamed over the old one only once
    // it is whole on disk. A link in the copy's place is replaced, never
    // written through. `afterCard`, for tests, is called after each card is
    // written; returning false abandons the save like a failed write.
    bool save(const QString& file, const AddressBookCopy& copy, QString* error = nullptr,
              const std::function<bool(qsizetype)>& afterCard = {}) const;

private:
    bool prepareFolder(const QString& folder, QString* error) const;

    QString m_cache;
};

// The copy's file format, without the file.
QByteArray copyBytes(const AddressBookCopy& copy);
bool parseCopy(QByteArrayView bytes, AddressBookCopy* copy);

// The names and numbers of copies, through the vCard reader with its bounds
// (100,000 numbers for all `copies` together, 100 characters a number).
VCardResult copyEntries(const std::vector<const AddressBookCopy*>& copies, VCardLimits limits = {});

// What a sync asks of the server and changes in the copy.
struct SyncPlan
{
    QList<QUrl> fetch;                // changed and new cards, to fetch with multiget
    std::map<QString, QString> etags; // the etag the listing gave each card to fetch
    QStringList drop;                 // hrefKey()s of cards the server no longer has
    QString syncToken;                // to keep once the sync is complete
    bool more = false;                // the server listed only part: ask again
    bool empty() const { return fetch.isEmpty() && drop.isEmpty(); }
};

// From a sync-collection answer: members with an etag the copy does not
// hold are fetched, members with status 404 dropped.
SyncPlan planFromChanges(const AddressBookCopy& copy, const Multistatus& changes);
// From a Depth 1 etag listing of `book`: new and changed members are
// fetched, cards the listing lacks dropped, unless the listing was cut short
// (then nothing is dropped). The token stays empty.
SyncPlan planFromListing(const AddressBookCopy& copy, const Multistatus& listing, const QUrl& book);

// The copy after the plan, with the multiget answers `fetched`. False, and
// `copy` as it was, when a card the plan fetches did not come (neither as a
// card nor as gone): the sync is not complete. A card over kMaxCardBytes is
// kept with its etag and without its text.
bool applySync(AddressBookCopy& copy, const SyncPlan& plan, const std::vector<Multistatus>& fetched,
               QString* error = nullptr);

} // namespace zelpho::directory::carddav
