/*
 * Keeps a local copy of each CardDAV address book in the user's cache folder and turns server
 * answers into changes to it. Copy files sit in a folder named by a hash of server URL and user,
 * and each book's file is named by a hash of its collection key. load and parseCopy read a file
 * back strictly, and save writes one through a temporary file under a lock. planFromChanges and
 * planFromListing compare a server answer with the copy to choose the cards to fetch and drop.
 * applySync commits the fetched cards only when every one of them came, and copyEntries feeds the
 * card lines of all copies to one vCard parser.
 */
#include "client/directory/carddavstore.h"

#include "shared/settingsfile.h"
#include "shared/settingsfolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zelpho::directory::carddav {
namespace {

// The first line of every copy file; parseCopy refuses a file that does not begin with it.
const QByteArray kMagic = QByteArrayLiteral("ZelphoCardDAVCopy 1\n");
// How long a save waits for another client's save of the same copy.
constexpr int kLockWaitMs = 5000;

QString hashed(const QString& text)
{
    // File names are the first 32 hex digits of the SHA-256 of the UTF-8 text, so URLs and user
    // names never appear in paths and every name has the same length.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString systemError()
{
    // Reads errno, so it has to be called right after the failing system call.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A book's URL and its members' keys without a closing slash, so that
// "/books/a" and "/books/a/" are one.
QString collectionKey(const QUrl& url)
{
    QString key = hrefKey(url);
    // Every trailing slash is chopped, not just one.
    while (key.endsWith(u'/'))
        key.chop(1);
    return key;
}

// The member of a multiget answer is gone: removed between listing and fetching.
bool gone(const Response& r)
{
    // A response status decides alone. Without one, the member is gone only when it has at least
    // one propstat and each of them is 404 or 410; an empty propstat list does not count as gone.
    if (r.status != 0)
        return r.status == 404 || r.status == 410;
    for (const PropStat& p : r.propstats)
        if (p.status != 404 && p.status != 410)
            return false;
    return !r.propstats.empty();
}

// The copy file: a first line that names it, the token, each card as a line
// of its field sizes and the fields, and a last line with the number of
// cards, so that a file cut short is never read as a smaller copy.
QByteArray headerBytes(const QString& token)
{
    // The token is percent-encoded, so a newline or space in it cannot break the line structure.
    return kMagic + "token " + token.toUtf8().toPercentEncoding() + '\n';
}

QByteArray cardBytes(const QString& key, const StoredCard& card)
{
    const QByteArray href = key.toUtf8();
    const QByteArray etag = card.etag.toUtf8();
    // Example: key "/a.vcf", etag "x1" and 10 bytes of data give "card 6 2 10", a newline, the 18
    // field bytes and a newline. The sizes are byte counts, so the fields are read back by length,
    // not by separators.
    return "card " + QByteArray::number(href.size()) + ' ' + QByteArray::number(etag.size()) + ' ' +
           QByteArray::number(card.data.size()) + '\n' + href + etag + card.data + '\n';
}

QByteArray footerBytes(qsizetype cards)
{
    return "end " + QByteArray::number(cards) + '\n';
}

} // namespace

QString cacheFolder(const QString& xdgCacheHome, const QString& home)
{
    // The base directory rules take only an absolute path.
    const QString base = QDir::isAbsolutePath(xdgCacheHome)
                             ? xdgCacheHome
                             : QDir(home).filePath(QStringLiteral(".cache"));
    return QDir(base).filePath(QStringLiteral("Zelpho"));
}

// The path is cleaned, so the prefix tests in prepareFolder compare like with like.
CopyStore::CopyStore(const QString& cacheFolder) : m_cache(QDir::cleanPath(cacheFolder)) {}

QString CopyStore::serverFolder(const QString& serverUrl, const QString& user) const
{
    // Server URL and user are joined by a newline before hashing, so each login to a server gets
    // its own folder.
    return QDir(m_cache).filePath(QStringLiteral("CardDAV/") + hashed(serverUrl + u'\n' + user));
}

QString CopyStore::copyFile(const QString& serverUrl, const QString& user, const QUrl& book) const
{
    return QDir(serverFolder(serverUrl, user))
        .filePath(hashed(collectionKey(book)) + QStringLiteral(".copy"));
}

bool CopyStore::prepareFolder(const QString& folder, QString* error) const
{
    auto fail = [&](const QString& dir, const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(dir, reason);
        return false;
    };
    // Every folder made here is the user's alone, the cache folder too.
    if (const QString failed = makePrivateFolders(folder); !failed.isEmpty())
        return fail(failed, QStringLiteral("the folder cannot be made"));
    // The folders below the cache folder are this program's: one that is
    // not a folder of the user's own (a link put there) is not used.
    for (QString d = QDir::cleanPath(folder); d.startsWith(m_cache) && d.size() > m_cache.size();
         d = QFileInfo(d).path()) {
        struct stat st
        {
        };
        if (::lstat(QFile::encodeName(d).constData(), &st) != 0)
            return fail(d, systemError());
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            return fail(d, QStringLiteral("not a folder of this user's own"));
        // A folder with any group or other permission bits is narrowed to 0700.
        if ((st.st_mode & 077) != 0 && ::chmod(QFile::encodeName(d).constData(), 0700) != 0)
            return fail(d, systemError());
    }
    return true;
}

AddressBookCopy CopyStore::load(const QString& file, QString* error) const
{
    AddressBookCopy copy;
    const QFileInfo info(file);
    // A missing file is an empty copy with no error. A dangling link does not count as missing and
    // is reported below.
    if (!info.exists() && !info.isSymLink())
        return copy;
    QByteArray bytes;
    // A link, a file over kMaxCopyBytes, or one that does not parse is reported and read as empty,
    // never partly.
    if (info.isSymLink() || !readRegularFile(file, kMaxCopyBytes, &bytes) ||
        !parseCopy(bytes, &copy)) {
        if (error)
            *error = QStringLiteral("%1: not a copy this program wrote, read as empty").arg(file);
        return {};
    }
    return copy;
}

bool CopyStore::save(const QString& file, const AddressBookCopy& copy, QString* error,
                     const std::function<bool(qsizetype)>& afterCard) const
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(file, reason);
        return false;
    };
    if (!prepareFolder(QFileInfo(file).path(), error))
        return false;
    // Two clients of one user sync the same book: one save at a time, and
    // what a save killed half-way left behind is cleared under the lock.
    QLockFile lock(file + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        return fail(QStringLiteral("in use by another program"));
    const QFileInfo info(file);
    QDir dir = info.dir();
    // Under the lock, leftover temporary files (the copy's name plus six characters) from a save
    // that died are removed.
    for (const QString& name :
         dir.entryList({info.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::System))
        dir.remove(name);

    // Made owner-only (0600) from the start.
    QTemporaryFile out(file + QStringLiteral(".XXXXXX"));
    if (!out.open())
        return fail(out.errorString());
    auto put = [&](const QByteArray& bytes) { return out.write(bytes) == bytes.size(); };
    // Cards are written one at a time. afterCard gets the count so far and can abandon the save;
    // the temporary file is then deleted and the old copy stays.
    bool ok = put(headerBytes(copy.syncToken));
    qsizetype written = 0;
    for (auto it = copy.cards.begin(); ok && it != copy.cards.end(); ++it) {
        ok = put(cardBytes(it->first, it->second));
        ++written;
        if (ok && afterCard && !afterCard(written))
            return fail(QStringLiteral("the save was abandoned"));
    }
    // The footer carries the count actually written, which parseCopy checks against the cards it
    // reads.
    ok = ok && put(footerBytes(written)) && out.flush();
    if (!ok)
        return fail(out.errorString());
    // The data is forced to disk before the rename, so the name never points at a file whose
    // contents are not yet written.
    if (::fsync(out.handle()) != 0)
        return fail(systemError());
    // The name itself is replaced: a link in its place is not followed.
    if (std::rename(QFile::encodeName(out.fileName()).constData(),
                    QFile::encodeName(file).constData()) != 0)
        return fail(systemError());
    // Auto-removal is turned off only after the rename; any earlier return leaves the temporary
    // file to be deleted.
    out.setAutoRemove(false);
    return true;
}

// Builds in memory the same bytes that save writes to disk.
QByteArray copyBytes(const AddressBookCopy& copy)
{
    QByteArray out = headerBytes(copy.syncToken);
    for (const auto& [key, card] : copy.cards)
        out += cardBytes(key, card);
    return out + footerBytes(qsizetype(copy.cards.size()));
}

bool parseCopy(QByteArrayView bytes, AddressBookCopy* result)
{
    // Parsing fills a local copy, and *result is written only on full success; a failed parse
    // leaves it untouched.
    AddressBookCopy copy;
    if (!bytes.startsWith(kMagic))
        return false;
    qsizetype at = kMagic.size();
    // Reads up to the next newline and moves past it; a line without a newline fails.
    auto line = [&](QByteArrayView* out) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            return false;
        *out = bytes.sliced(at, end - at);
        at = end + 1;
        return true;
    };
    QByteArrayView l;
    if (!line(&l) || !l.startsWith("token "))
        return false;
    copy.syncToken = QString::fromUtf8(QByteArray::fromPercentEncoding(l.sliced(6).toByteArray()));
    for (;;) {
        if (!line(&l))
            return false;
        if (l.startsWith("end ")) {
            bool ok = false;
            const qsizetype count = l.sliced(4).toLongLong(&ok);
            // The end line must match the number of cards read and must end the data, so a
            // cut-short or padded file is refused.
            if (!ok || count != qsizetype(copy.cards.size()) || at != bytes.size())
                return false;
            break;
        }
        const auto parts = l.toByteArray().split(' ');
        // A malformed card line, or one more card than kMaxCards, refuses the whole file.
        if (parts.size() != 4 || parts[0] != "card" || qsizetype(copy.cards.size()) >= kMaxCards)
            return false;
        qsizetype sizes[3];
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            sizes[i] = parts[i + 1].toLongLong(&ok);
            // Each size is bounded by the bytes left, which keeps their sum from overflowing.
            if (!ok || sizes[i] < 0 || sizes[i] > bytes.size() - at)
                return false;
        }
        const qsizetype total = sizes[0] + sizes[1] + sizes[2];
        // The three fields must be followed by the card's closing newline.
        if (total + 1 > bytes.size() - at || bytes.at(at + total) != '\n')
            return false;
        const QString href = QString::fromUtf8(bytes.sliced(at, sizes[0]));
        StoredCard card{QString::fromUtf8(bytes.sliced(at + sizes[0], sizes[1])),
                        bytes.sliced(at + sizes[0] + sizes[1], sizes[2]).toByteArray()};
        // A second card under the same key refuses the file.
        if (!copy.cards.emplace(href, std::move(card)).second)
            return false;
        at += total + 1;
    }
    *result = std::move(copy);
    return true;
}

VCardResult copyEntries(const std::vector<const AddressBookCopy*>& copies, VCardLimits limits)
{
    // One reader for all: its bounds hold for the source as a whole.
    VCardParser parser(limits);
    for (const AddressBookCopy* copy : copies) {
        for (const auto& [href, card] : copy->cards) {
            const QByteArrayView data = card.data;
            qsizetype at = 0;
            // Each card is split at LF, with a trailing CR removed, so CRLF and LF data read
            // alike; a last line without a newline is still fed.
            while (at < data.size()) {
                qsizetype end = data.indexOf('\n', at);
                if (end < 0)
                    end = data.size();
                QByteArrayView line = data.sliced(at, end - at);
                if (line.endsWith('\r'))
                    line.chop(1);
                parser.feed(line);
                at = end + 1;
            }
        }
    }
    return parser.finish();
}

SyncPlan planFromChanges(const AddressBookCopy& copy, const Multistatus& changes)
{
    SyncPlan plan;
    // A failed answer gives a plan with nothing to fetch or drop.
    if (!changes.ok())
        return plan;
    plan.syncToken = changes.syncToken;
    plan.more = changes.truncated;
    for (const Response& r : changes.responses) {
        const QString key = hrefKey(r.href);
        // A deleted member is dropped only if the copy holds it, and only once.
        if (r.status == 404 || r.status == 410) {
            if (copy.cards.contains(key) && !plan.drop.contains(key))
                plan.drop << key;
            continue;
        }
        // Entries not found, collections, and a second entry for a key already planned are
        // skipped; the first entry wins.
        if (!r.found() || r.collection || plan.etags.contains(key))
            continue;
        const auto held = copy.cards.find(key);
        // A card with the same etag as the held one is not fetched; an empty etag always fetches.
        if (held != copy.cards.end() && !r.etag.isEmpty() && held->second.etag == r.etag)
            continue;
        plan.fetch << r.href;
        // The listed etag is kept for applySync, which uses it when the fetched answer carries
        // none.
        plan.etags[key] = r.etag;
    }
    return plan;
}

SyncPlan planFromListing(const AddressBookCopy& copy, const Multistatus& listing, const QUrl& book)
{
    SyncPlan plan;
    if (!listing.ok())
        return plan;
    plan.more = listing.truncated;
    const QString bookKey = collectionKey(book);
    QSet<QString> listed;
    for (const Response& r : listing.responses) {
        // The book's own entry in the listing is skipped, whether or not it ends with a slash.
        if (!r.found() || r.collection || collectionKey(r.href) == bookKey)
            continue;
        const QString key = hrefKey(r.href);
        if (listed.contains(key))
            continue;
        listed.insert(key);
        const auto held = copy.cards.find(key);
        if (held != copy.cards.end() && !r.etag.isEmpty() && held->second.etag == r.etag)
            continue;
        plan.fetch << r.href;
        plan.etags[key] = r.etag;
    }
    // A listing cut short says nothing of the members it left out.
    if (!listing.truncated)
        for (const auto& [key, card] : copy.cards)
            if (!listed.contains(key))
                plan.drop << key;
    return plan;
}

bool applySync(AddressBookCopy& copy, const SyncPlan& plan, const std::vector<Multistatus>& fetched,
               QString* error)
{
    // Answers are keyed like the plan; for a key answered twice, the later answer wins.
    std::map<QString, const Response*> answers;
    for (const Multistatus& m : fetched)
        for (const Response& r : m.responses)
            answers[hrefKey(r.href)] = &r;
    // The changes are made on a copy, so a failure leaves the caller's copy and token as they
    // were.
    AddressBookCopy next = copy;
    int missing = 0;
    for (const QUrl& href : plan.fetch) {
        const QString key = hrefKey(href);
        const auto it = answers.find(key);
        if (it == answers.end()) {
            ++missing;
            continue;
        }
        const Response& r = *it->second;
        if (gone(r)) {
            next.cards.erase(key);
        } else if (r.found() && (!r.addressData.isEmpty() || r.tooLarge)) {
            // A card too large to keep is held without its text, so that it
            // is not fetched again until it changes.
            const auto etag = plan.etags.find(key);
            next.cards[key] = StoredCard{
                !r.etag.isEmpty() ? r.etag : (etag != plan.etags.end() ? etag->second : QString()),
                r.addressData};
        } else {
            // A found answer with no data that is not flagged too large counts as missing.
            ++missing;
        }
    }
    // Example: 3 of 20 hrefs with no usable answer give "3 of 20 changed cards did not come", and
    // nothing of the plan is applied.
    if (missing > 0) {
        if (error)
            *error =
                QStringLiteral("%1 of %2 changed cards did not come; the copy is kept as it was")
                    .arg(missing)
                    .arg(plan.fetch.size());
        return false;
    }
    // Drops are applied only after every fetch came.
    for (const QString& key : plan.drop)
        next.cards.erase(key);
    // The size limit is checked on the result, after fetches and drops.
    if (qsizetype(next.cards.size()) > kMaxCards) {
        if (error)
            *error = QStringLiteral("the address book holds more than %1 cards").arg(kMaxCards);
        return false;
    }
    next.syncToken = plan.syncToken;
    copy = std::move(next);
    return true;
}

} // namespace zelpho::directory::carddav
