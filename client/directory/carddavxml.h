#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

// What a CardDAV client says to a server and reads from its answers
// (WebDAV's PROPFIND and REPORT, RFC 4918, 6352, 6578, 5397), as text: no
// network here. Every answer is read in one pass with bounded memory.
namespace zelpho::directory::carddav {

// PROPFIND, Depth 0, on the server's root, the well-known URL or a
// principal: current-user-principal and addressbook-home-set, also the
// resource type (the URL may already be an address book).
QByteArray principalRequest();
// PROPFIND, Depth 0, on a principal: addressbook-home-set.
QByteArray homeSetRequest();
// PROPFIND, Depth 1, on a home set (or an address book): each member's
// resource type, display name, ctag, sync token and the reports it offers.
QByteArray addressBooksRequest();
// REPORT sync-collection on an address book: what changed since `token`
// (empty: everything, the first sync), with each member's etag.
QByteArray syncCollectionRequest(const QString& token);
// REPORT addressbook-multiget: the cards and etags of `hrefs`.
QByteArray multigetRequest(const QList<QUrl>& hrefs);
// PROPFIND, Depth 1, on an address book: each member's etag and resource
// type, for servers without sync-collection.
QByteArray etagListRequest();

// An answer larger than this is refused whole: 1,500 cards of 20 kB are
// 30 MB, and a server with 100,000 cards is asked for them in pieces.
inline constexpr qsizetype kMaxAnswerBytes = 64 * 1024 * 1024;
// Members of one answer; the rest is refused with it.
inline constexpr qsizetype kMaxResponses = 200000;
// One card's text; a larger one (a card with a large photo) is listed
// without its text (`tooLarge`).
inline constexpr qsizetype kMaxCardBytes = 1024 * 1024;

struct PropStat
{
    int status = 0;    // 200, 404, ... (0: none given)
    QStringList names; // local names of the properties it holds
};

struct Response
{
    QUrl href;      // resolved against the request's URL
    int status = 0; // the member's own status (404: removed), 0 where it has propstats
    std::vector<PropStat> propstats;
    // Properties, taken from propstats with a 2xx status only.
    QString etag; // as sent, quotes included
    QByteArray addressData;
    bool tooLarge = false; // address-data over kMaxCardBytes, left out
    bool collection = false;
    bool addressBook = false;
    QString displayName;
    QString ctag;
    QString syncToken;
    bool syncCollection = false; // offers the sync-collection report
    QUrl currentUserPrincipal;
    QList<QUrl> homeSets;
    // A member of the answer with a 2xx status and found properties.
    bool found() const;
};

struct Multistatus
{
    std::vector<Response> responses; // in the server's order
    QString syncToken;               // the answer's own (sync-collection)
    bool truncated = false;          // a 507 member: the server listed only part
    int foreign = 0;                 // members on another host or scheme, left out
    QString error;                   // empty when the answer was read
    bool ok() const { return error.isEmpty(); }
};

// Reads a 207 answer. `requestUrl` resolves relative hrefs; a member on
// another scheme, host or port is left out (a server names only its own).
Multistatus parseMultistatus(QByteArrayView body, const QUrl& requestUrl);

// The key a member is kept by: the resolved URL, percent-encoded, without
// fragment. Two spellings of one path give one key.
QString hrefKey(const QUrl& href);

} // namespace zelpho::directory::carddav
