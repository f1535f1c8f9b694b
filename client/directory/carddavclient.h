#pragma once

#include "client/directory/carddavstore.h"
#include "client/directory/carddavxml.h"
#include "client/directory/directoryconfig.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QThread;

// One CardDAV server's address books brought into the local copy: discovery
// (RFC 6764, RFC 6352), then per book the changes (RFC 6578 sync-collection
// where the server offers it, else a comparison of etags) and the changed
// cards only (addressbook-multiget). Lives and works on a thread of its own,
// never the window's (networkThread()): every call and the end of a sync
// happen there.
//
// HTTP through Qt Network: the server's certificate checked against the
// system's authorities and the configured CAFile (never turned off); Basic
// and Digest logins answered once per request, a second challenge being a
// refused login (over TLS the Basic login goes with each request); redirects followed only on the
// same scheme, host and port, five at most; each answer bounded in size and time. The password goes
// to the server only, never into a message, a log or the copy.
namespace zelpho::directory::carddav {

// The thread all CardDAV clients of the process work on; started at first
// use, ended when the application object goes.
QThread* networkThread();

class Client : public QObject
{
public:
    struct Outcome
    {
        bool changed = false; // the copy or the list of books changed
        QString error;        // one line for the user, empty when the sync completed
        // The login was refused or the certificate not trusted: the copy
        // is not answered from until a sync completes.
        bool refused = false;
        int requests = 0; // HTTP requests the sync made (benchmarks)
    };
    using Done = std::function<void(const Outcome&)>;

    // Bounds of one request: no byte for this long ends it, and so does
    // this much time in all. A server may work out a big book's listing for
    // a while before its first byte (Radicale: 15-27 s for 10,000 cards on
    // a loaded machine); the window never waits for a sync, --find answers
    // from the copy by its own limit.
    static constexpr int kIdleLimitMs = 60000;
    static constexpr int kRequestLimitMs = 120000;
    static constexpr int kMaxRedirects = 5;
    // Cards asked for by one multiget.
    static constexpr int kBatch = 250;

    // `config` as ZelphoDirectory.conf has it (its URL is checked with
    // checkCardDavUrl(); one refused makes every sync say why);
    // `cacheFolder`: cacheFolder().
    // `german`: a refused login is said in German, else English.
    Client(CardDavConfig config, QString cacheFolder, bool german = false);
    ~Client() override;

    // Starts a sync; `done` is called once, on the client's thread, unless
    // abort() comes first. A sync running is aborted first.
    void sync(Done done);
    void abort();

    // The file that lists the books found on the server, in its folder of the copy.
    QString booksFile() const;

    // A server's books, as found by discovery and kept between syncs.
    struct Book
    {
        QUrl url;
        bool syncCollection = false;
        QString state; // ctag of the last completed listing (books without sync-collection)
        friend bool operator==(const Book&, const Book&) = default;
    };
    struct Books
    {
        QUrl home; // the home set; empty when the URL names one address book
        std::vector<Book> books;
        friend bool operator==(const Books&, const Books&) = default;
    };
    static QByteArray booksBytes(const Books& books);
    static bool parseBooks(QByteArrayView bytes, Books* books);
    // The copy files of the books a server's folder lists (for the source's index).
    static QStringList copyFiles(const CardDavConfig& config, const QString& cacheFolder);

private:
    struct Reply
    {
        int status = 0;
        QByteArray body;
        QUrl url; // after redirects
        QString error;
        bool refused = false;
    };
    using Answered = std::function<void(const Reply&)>;

    void request(const QByteArray& verb, const QUrl& url, const QByteArray& body, int depth,
                 Answered answered, int redirects = 0);
    void fail(const QString& error, bool refused = false);
    void finish();
    QString where() const;

    void discover();
    void askPrincipal(const QUrl& url, bool wellKnownTried);
    void askHomeSet(const QUrl& principal);
    void listHome(const QUrl& home, bool stored);
    void listOneBook(const QUrl& book, bool stored);
    void booksListed(const Books& found, const std::vector<Response>& members, bool stored);
    void syncNextBook();
    void syncCollection(const QString& token);
    void listEtags();
    void fetchPlan(SyncPlan plan, std::function<void()> then);
    void bookDone(const QString& state);
    bool saveBooks();
    void keepPartial();
    void restartDiscovery();

    CardDavConfig m_config;
    bool m_german = false;
    QUrl m_url;
    QString m_urlError;
    QString m_shownUrl; // a URL refused, without a login written into it
    CopyStore m_store;
    QString m_cacheFolder;
    QNetworkAccessManager* m_network = nullptr;
    bool m_caLoaded = false;
    QString m_caError;
    QSslConfiguration m_tls = QSslConfiguration::defaultConfiguration();

    // The sync under way.
    Done m_done;
    quint64 m_generation = 0;
    Outcome m_outcome;
    Books m_books;
    bool m_rediscovered = false;
    size_t m_bookIndex = 0;
    std::vector<size_t> m_toSync;  // indexes into m_books.books
    std::vector<QString> m_states; // the listing's token or ctag of each book
    AddressBookCopy m_before;      // the book's copy as it was
    AddressBookCopy m_work;        // the book's copy being brought up to date
    QString m_copyFile;
    bool m_fullListing = false; // the changes list every member: drop the others
    bool m_progress = false;    // cards came in this sync of the book
    QSet<QString> m_listed;
    std::vector<QNetworkReply*> m_replies;
    std::shared_ptr<std::function<void()>> m_step; // the batches of a fetch
};

} // namespace zelpho::directory::carddav
