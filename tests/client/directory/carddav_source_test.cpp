// The CardDAV source as the window uses it: answers at once from the copy,
// syncs beside it on a thread of its own at most once per interval, and the
// next search sees what a sync brought (a real Radicale on 127.0.0.1). HTTP
// details against a small server of the test's own on 127.0.0.1: a Digest
// login answered once, redirects to another place or in a loop refused.
#include "client/directory/carddavclient.h"
#include "client/directory/carddavsource.h"
#include "client/directory/carddavstore.h"
#include "files.h"
#include "radicale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>

using zelpho::testing::Radicale;
using namespace zelpho::directory;

namespace {

// Answers every request on 127.0.0.1 with what `answer` gives for it, and
// keeps the requests' heads.
class HttpStub : public QObject
{
public:
    explicit HttpStub(std::function<QByteArray(const QByteArray& head)> answer)
        : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_buffer[s] += s->readAll();
                    const QByteArray& b = m_buffer[s];
                    const qsizetype end = b.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = b.left(end);
                    const qsizetype length =
                        head.toLower().contains("content-length:")
                            ? head.mid(head.toLower().indexOf("content-length:") + 15)
                                  .split('\r')
                                  .first()
                                  .trimmed()
                                  .toLongLong()
                            : 0;
                    if (b.size() < end + 4 + length)
                        return;
                    heads << head;
                    s->write(m_answer(head));
                    s->disconnectFromHost();
                    m_buffer.remove(s);
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
    }
    QList<QByteArray> heads;

private:
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffer;
    std::function<QByteArray(const QByteArray&)> m_answer;
};

QByteArray response(const QByteArray& status, const QByteArray& headers = {})
{
    return "HTTP/1.1 " + status + "\r\n" + headers +
           "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

// One sync of a client on the network thread, waited for here.
carddav::Client::Outcome syncOnce(const CardDavConfig& config, const QString& cache)
{
    auto* client = new carddav::Client(config, cache);
    client->moveToThread(carddav::networkThread());
    std::optional<carddav::Client::Outcome> outcome;
    QObject receiver;
    QMetaObject::invokeMethod(client, [client, &receiver, &outcome] {
        client->sync([&receiver, &outcome](const carddav::Client::Outcome& o) {
            QMetaObject::invokeMethod(&receiver, [&outcome, o] { outcome = o; });
        });
    });
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 20000))
        return {false, QStringLiteral("<no end>"), false, 0};
    QMetaObject::invokeMethod(client, [client] { delete client; });
    return outcome.value_or(carddav::Client::Outcome{});
}

} // namespace

class CardDavSourceTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<Radicale> m_server;
    QTemporaryDir m_dir;

    SearchResult searchNow(CardDavSource& source, const QString& text)
    {
        std::optional<SearchResult> result;
        source.search(text, [&](const SearchResult& r) { result = r; });
        // Never from within search().
        if (result)
            return SearchResult{{}, QStringLiteral("<answered within search()>"), false};
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
            qWarning("no answer for %s", qPrintable(text));
        return result.value_or(SearchResult{{}, QStringLiteral("<no answer>"), false});
    }
    CardDavConfig config() const
    {
        return {m_server->url(), QString::fromUtf8(Radicale::kUser),
                QString::fromUtf8(Radicale::kPassword), m_server->caFile()};
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<Radicale>();
        QVERIFY(m_server->addBook("anna", "kontakte", "Kontakte"));
        QVERIFY(m_server->addCard("anna", "kontakte", "anna", QString::fromUtf8("Anna Müller"),
                                  {"+49 30 1234-56"}));
        QVERIFY(m_server->addCards("anna", "kontakte", "Kollege", 200));
        // bert's book: 600 cards, the 400th with 200 kB that do not compress.
        QVERIFY(m_server->addBook("bert", "privat", "Privat"));
        QVERIFY(m_server->addCards("bert", "privat", "Stueck", 600));
        QByteArray noise;
        quint32 seed = 7;
        for (int i = 0; i < 150000; ++i) {
            seed = seed * 1103515245 + 12345;
            noise += char(seed >> 24);
        }
        QVERIFY(m_server->addCard("bert", "privat", "stueck0400", "Stueck 0400", {"+49 30 50400"},
                                  "NOTE:" + noise.toBase64() + "\r\n"));
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
    }

    // The window's source: the first search of a server just configured
    // (nothing in the copy) starts a sync on the CardDAV thread and waits for
    // it, so its names come with that search. Afterwards a search answers at
    // once from the copy: within the interval no search starts another sync,
    // so a card added meanwhile waits; past it, the next search syncs beside
    // the answer, and a later search sees the card.
    void answersFromTheCopyAndSyncsBesideAtMostOncePerInterval()
    {
        constexpr int kInterval = 5000;
        QVERIFY(carddav::networkThread() != QThread::currentThread());
        QTemporaryDir cache;
        carddav::SourceOptions options{{config()},
                                       cache.path(),
                                       std::chrono::milliseconds(0),
                                       std::chrono::milliseconds(kInterval)};
        // Long enough for a loaded machine: the wait itself is what is tested.
        options.firstSyncWait = std::chrono::milliseconds(20000);
        CardDavSource source(options);
        QElapsedTimer sinceSync;
        sinceSync.start();
        SearchResult r = searchNow(source, QString::fromUtf8("Müller"));
        QVERIFY(!source.syncing());
        QCOMPARE(source.size(), qsizetype(201));
        QCOMPARE(r.error, QString());
        QCOMPARE(r.entries.size(), size_t(1));
        QCOMPARE(r.entries.front().origin, Origin::CardDav);
        QCOMPARE(r.entries.front().number, QStringLiteral("+49 30 1234-56"));

        QVERIFY(m_server->put("kontakte", "neu", "Neue Kollegin", {"+49 89 7770"}));
        r = searchNow(source, QStringLiteral("Neue Kollegin"));
        // Within the interval: no sync (unless a loaded machine took the
        // interval for the first sync already).
        if (sinceSync.elapsed() < kInterval - 500) {
            QVERIFY(r.entries.empty());
            QVERIFY(!source.syncing());
        }
        QTest::qWait(int(std::max<qint64>(0, kInterval + 100 - sinceSync.elapsed())));
        r = searchNow(source, QStringLiteral("Neue Kollegin"));
        QVERIFY(source.syncing() || source.size() == 202);
        QTRY_VERIFY_WITH_TIMEOUT(!source.syncing() && source.size() == 202, 20000);
        r = searchNow(source, QStringLiteral("Neue Kollegin"));
        QCOMPARE(r.entries.size(), size_t(1));
    }

    // A source that goes while its sync runs waits for nothing.
    void aSourceGoesWithoutWaitingForItsSync()
    {
        QTemporaryDir cache;
        m_server->pause();
        auto source = std::make_unique<CardDavSource>(
            carddav::SourceOptions{{config()},
                                   cache.path(),
                                   std::chrono::milliseconds(0),
                                   std::chrono::milliseconds(60000)});
        searchNow(*source, QStringLiteral("Kollege"));
        QVERIFY(source->syncing());
        QElapsedTimer took;
        took.start();
        source.reset();
        // A wait for the request would last its 60 s.
        QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
        m_server->resume();
    }

    // A sync that was cut off left the cards that came beside the copy
    // (`.partial`, never searched): the next one lists the book whole, fetches
    // only what that file lacks or holds changed, and drops what the server
    // does not have. Here the file is made from a whole copy, 300 of the 600
    // cards and one the server never had.
    void aSyncGoesOnFromWhatACutOffOneBrought()
    {
        const CardDavConfig bert{m_server->url(), QString::fromUtf8(Radicale::kOtherUser),
                                 QString::fromUtf8(Radicale::kOtherPassword), m_server->caFile()};
        QTemporaryDir whole, cut;
        QCOMPARE(syncOnce(bert, whole.path()).error, QString());
        const QUrl book(m_server->url() + QStringLiteral("bert/privat/"));
        const carddav::CopyStore wholeStore(whole.path()), cutStore(cut.path());
        carddav::AddressBookCopy partial =
            wholeStore.load(wholeStore.copyFile(bert.url, bert.user, book));
        QCOMPARE(partial.cards.size(), size_t(600));
        while (partial.cards.size() > 300)
            partial.cards.erase(std::prev(partial.cards.end()));
        partial.cards[book.toString() + QStringLiteral("never.vcf")] = {
            QStringLiteral("\"x\""), Radicale::card("never", "Nie Da", {"+49 1"})};
        partial.syncToken.clear();
        const QString copy = cutStore.copyFile(bert.url, bert.user, book);
        QVERIFY(cutStore.save(copy + QStringLiteral(".partial"), partial));
        // The books as discovery found them, so that the sync asks only these.
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QVERIFY(QFile::copy(QFileInfo(wholeStore.copyFile(bert.url, bert.user, book)).path() +
                                QStringLiteral("/books"),
                            QFileInfo(copy).path() + QStringLiteral("/books")));

        const auto multigets = [this] {
            return QString::fromUtf8(zelpho::testing::fileBytes(m_server->folder() +
                                                                QStringLiteral("/radicale.log")))
                .count(QRegularExpression(QStringLiteral(
                    "REPORT response status for '/bert/privat/' with depth '1' in [0-9.]+ "
                    "seconds: 207")));
        };
        const qsizetype before = multigets();
        QCOMPARE(syncOnce(bert, cut.path()).error, QString());
        // 300 cards: 2 multigets of 250 at most, where the whole book takes 3.
        QCOMPARE(multigets() - before, 2);
        QVERIFY(!QFileInfo::exists(copy + QStringLiteral(".partial")));
        QVERIFY(cutStore.load(copy) ==
                wholeStore.load(wholeStore.copyFile(bert.url, bert.user, book)));
    }

    // A server without sync-collection (a URL that names the book, its
    // ctag, each card's etag): the cards come through the etag listing; an
    // unchanged ctag is one request; a card the listing lacks is dropped.
    void aServerWithoutSyncCollectionIsSyncedByEtags()
    {
        QByteArray ctag = "c1";
        QMap<QByteArray, QByteArray> cards{{"a", "1"}, {"b", "2"}}; // name, etag
        HttpStub stub([&](const QByteArray& head) {
            const auto multistatus = [](const QByteArray& body) {
                const QByteArray xml = "<?xml version=\"1.0\"?>\n<d:multistatus xmlns:d=\"DAV:\" "
                                       "xmlns:c=\"urn:ietf:params:xml:ns:carddav\">" +
                                       body + "</d:multistatus>";
                return "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\n"
                       "Content-Length: " +
                       QByteArray::number(xml.size()) + "\r\nConnection: close\r\n\r\n" + xml;
            };
            QByteArray body;
            if (head.startsWith("PROPFIND") && head.contains("Depth: 0")) {
                body = "<d:response><d:href>/book/</d:href><d:propstat><d:prop><d:resourcetype>"
                       "<d:collection/><c:addressbook/></d:resourcetype><cs:getctag "
                       "xmlns:cs=\"http://calendarserver.org/ns/\">" +
                       ctag +
                       "</cs:getctag></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                       "</d:propstat></d:response>";
            } else {
                const bool multiget = head.startsWith("REPORT");
                for (auto it = cards.begin(); it != cards.end(); ++it)
                    body += "<d:response><d:href>/book/" + it.key() +
                            ".vcf</d:href><d:propstat><d:prop><d:getetag>\"" + it.value() +
                            "\"</d:getetag>" +
                            (multiget ? "<c:address-data>BEGIN:VCARD\nVERSION:3.0\nFN:Karte " +
                                            it.key() + "\nTEL:030 " + it.value() +
                                            "\nEND:VCARD\n</c:address-data>"
                                      : QByteArray()) +
                            "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
                            "</d:response>";
            }
            return multistatus(body);
        });
        QTemporaryDir cache;
        const CardDavConfig config{
            stub.url() + QStringLiteral("book/"), QStringLiteral("anna"), QStringLiteral("pw"), {}};
        const auto held = [&] {
            QStringList names;
            for (const QString& file : carddav::Client::copyFiles(config, cache.path())) {
                const carddav::AddressBookCopy copy = carddav::CopyStore(cache.path()).load(file);
                for (const Entry& e : carddav::copyEntries({&copy}).entries)
                    names << e.name;
            }
            return names;
        };
        carddav::Client::Outcome o = syncOnce(config, cache.path());
        QCOMPARE(o.error, QString());
        QCOMPARE(held(), (QStringList{"Karte a", "Karte b"}));
        const int asked = int(stub.heads.size());
        o = syncOnce(config, cache.path());
        QCOMPARE(o.error, QString());
        QCOMPARE(int(stub.heads.size()) - asked, 1); // the ctag alone
        QVERIFY(!o.changed);

        ctag = "c2";
        cards.remove("b");
        cards["a"] = "3";
        o = syncOnce(config, cache.path());
        QCOMPARE(o.error, QString());
        QVERIFY(o.changed);
        QCOMPARE(held(), QStringList{"Karte a"});
    }

    // Digest: answered once with the user's name and a digest, never the
    // password; the second challenge is the refused login.
    void aDigestLoginIsAnsweredOnce()
    {
        HttpStub stub([](const QByteArray&) {
            return response("401 Unauthorized",
                            "WWW-Authenticate: Digest realm=\"books\", nonce=\"abc123\", "
                            "qop=\"auth\", algorithm=MD5\r\n");
        });
        QTemporaryDir cache;
        const carddav::Client::Outcome o = syncOnce(
            {stub.url(), QStringLiteral("anna"), QStringLiteral("pw-Digest-7"), {}}, cache.path());
        QCOMPARE(o.error, stub.url() + QStringLiteral(": The server refused the login"));
        QVERIFY(o.refused);
        QCOMPARE(stub.heads.size(), 2);
        QVERIFY(!stub.heads[0].contains("Authorization:"));
        QVERIFY2(stub.heads[1].contains("Authorization: Digest username=\"anna\""),
                 stub.heads[1].constData());
        for (const QByteArray& head : stub.heads)
            QVERIFY(!head.contains("pw-Digest-7") &&
                    !head.contains(QByteArray("anna:pw-Digest-7").toBase64()));
    }

    // Redirects: to another port (another server) never followed; within
    // the server, five at most.
    void redirectsStayOnTheServerAndEnd_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<QString>("error");
        QTest::newRow("another port") << true << QStringLiteral("which is not followed");
        QTest::newRow("in a loop") << false << QStringLiteral("more than 5 times");
    }
    void redirectsStayOnTheServerAndEnd()
    {
        QFETCH(bool, elsewhere);
        QFETCH(QString, error);
        HttpStub other([](const QByteArray&) { return response("404 Not Found"); });
        int n = 0;
        HttpStub stub([&](const QByteArray&) {
            const QByteArray target = elsewhere ? other.url().toUtf8() + "anna/"
                                                : "/loop" + QByteArray::number(++n) + "/";
            return response("301 Moved Permanently", "Location: " + target + "\r\n");
        });
        QTemporaryDir cache;
        const carddav::Client::Outcome o =
            syncOnce({stub.url(), QStringLiteral("anna"), QStringLiteral("pw"), {}}, cache.path());
        QVERIFY2(o.error.startsWith(stub.url()) && o.error.contains(error), qPrintable(o.error));
        QVERIFY(other.heads.isEmpty());
        QVERIFY(stub.heads.size() <= 6);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!Radicale::available()) {
        std::fputs("radicale, htpasswd, openssl or curl is not installed: skipped\n", stderr);
        return 77;
    }
    CardDavSourceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "carddav_source_test.moc"
