// The CardDAV source against a second real server, Debian's Xandikos: a
// server found from its root (a .well-known redirect to the root, the
// principal, its home set, two books), sync-collection answers in Xandikos's
// own form (Git ids as tokens), cards added and removed on the server, and a
// sync with nothing changed in one request.
#include "client/directory/carddavsource.h"
#include "xandikos.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <optional>

using namespace zelpho::directory;
using zelpho::testing::Xandikos;

class CardDavXandikosTest : public QObject
{
    Q_OBJECT

    struct Sync
    {
        QStringList errors;
        int requests = -1;
    };

    static Sync sync(CardDavSource& source)
    {
        std::optional<Sync> done;
        source.syncNow([&](const QStringList& e, int r) { done = Sync{e, r}; });
        if (!QTest::qWaitFor([&] { return done.has_value(); }, 60000))
            return {{QStringLiteral("<no end of the sync within 60 s>")}, -1};
        return *done;
    }

    static std::vector<Entry> find(CardDavSource& source, const QString& text)
    {
        std::optional<SearchResult> result;
        source.search(text, [&](const SearchResult& r) { result = r; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
            qWarning("no answer for %s", qPrintable(text));
        return result ? result->entries : std::vector<Entry>{};
    }

private slots:
    void findsTheBooksFromTheRootAndFollowsTheirChanges()
    {
        Xandikos server;
        QVERIFY(server.addBook(QStringLiteral("kontakte"), QStringLiteral("Kontakte"),
                               Xandikos::numberedCards(QStringLiteral("Kollege"), 300)));
        QVERIFY(server.addBook(QStringLiteral("team"), QStringLiteral("Team"),
                               Xandikos::numberedCards(QStringLiteral("Team"), 40)));
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));

        QTemporaryDir cache;
        carddav::SourceOptions options;
        options.servers = {CardDavConfig{server.url(), {}, {}, {}}};
        options.cacheFolder = cache.path();
        CardDavSource source(options);
        Sync s = sync(source);
        QCOMPARE(s.errors, QStringList());
        QCOMPARE(source.size(), qsizetype(340));
        auto found = find(source, QStringLiteral("Team 0040"));
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found.front().number, QStringLiteral("+49 30 50040"));
        QCOMPARE(found.front().origin, Origin::CardDav);

        // Nothing changed: one request for both books.
        s = sync(source);
        QCOMPARE(s.errors, QStringList());
        QCOMPARE(s.requests, 1);
        QCOMPARE(source.size(), qsizetype(340));

        // Changed by another program: one card added, one removed.
        QVERIFY(server.put(QStringLiteral("team"), QStringLiteral("neu"),
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:neu\r\nFN:Jörg Neumann\r\n"
                           "TEL;TYPE=CELL:+49 171 2345678\r\nEND:VCARD\r\n"));
        QVERIFY(server.remove(QStringLiteral("kontakte"), QStringLiteral("kollege0007")));
        s = sync(source);
        QCOMPARE(s.errors, QStringList());
        QCOMPARE(source.size(), qsizetype(340));
        found = find(source, QString::fromUtf8("Jörg"));
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found.front().number, QStringLiteral("+49 171 2345678"));
        QVERIFY(find(source, QStringLiteral("Kollege 0007")).empty());
        QCOMPARE(find(source, QStringLiteral("Kollege 0008")).size(), size_t(1));

        // The copy kept across a restart of the client: read again at once.
        CardDavSource again(options);
        QTRY_COMPARE_WITH_TIMEOUT(again.size(), qsizetype(340), 10000);
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (!Xandikos::available()) {
        std::fputs("xandikos, git or curl is not installed: skipped\n", stderr);
        return 77;
    }
    CardDavXandikosTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "carddav_xandikos_test.moc"
