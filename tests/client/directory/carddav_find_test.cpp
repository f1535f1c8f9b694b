// `zelpho --find` with CardDAV servers, as scripts meet it: the real program
// in a folder of its own with the administrator's directory file beside it,
// a real Radicale on this machine (TLS from the test's CA, bcrypt logins),
// no client running and no display. Each case starts from a cache folder of
// its own unless it says otherwise.
#include "client/directory/carddavstore.h"
#include "files.h"
#include "process.h"
#include "radicale.h"
#include "settingsfixtures.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <sys/stat.h>

using zelpho::testing::CuttingRelay;
using zelpho::testing::ProcessRun;
using zelpho::testing::Radicale;
using zelpho::testing::runProcess;
using zelpho::testing::snapshot;
using zelpho::testing::writeFile;
namespace carddav = zelpho::directory::carddav;

class CardDavFindTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<Radicale> m_server;
    QTemporaryDir m_dir;
    QString m_zelpho;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    int m_caches = 0;
    QString m_firstCache;  // the copy the first cases share
    QStringList m_printed; // everything the program printed

    QString newCache()
    {
        const QString cache = m_dir.filePath(QStringLiteral("cache%1").arg(++m_caches));
        QDir().mkpath(cache);
        m_env.insert("XDG_CACHE_HOME", cache);
        return cache + QStringLiteral("/Zelpho");
    }
    void useCache(const QString& zelphoCache)
    {
        m_env.insert("XDG_CACHE_HOME", QFileInfo(zelphoCache).path());
    }
    static QByteArray quoted(const QString& text)
    {
        QByteArray out = text.toUtf8();
        out.replace('\\', "\\\\").replace('"', "\\\"");
        return '"' + out + '"';
    }
    void writeConf(const QString& url,
                   const QString& password = QString::fromUtf8(Radicale::kPassword),
                   const QString& caFile = QStringLiteral("<server>"))
    {
        const QString ca = caFile == QStringLiteral("<server>") ? m_server->caFile() : caFile;
        QVERIFY(writeFile(m_dir.filePath("prog/ZelphoDirectory.conf"),
                          "[CardDAV]\nURL=" + url.toUtf8() + "\nUser=" + Radicale::kUser +
                              "\nPassword=" + quoted(password) + "\nCAFile=" + ca.toUtf8() + "\n"));
    }
    ProcessRun find(const QString& text)
    {
        const ProcessRun run = runProcess(m_zelpho, {QStringLiteral("--find"), text}, m_env, 20000);
        m_printed << run.out << run.err;
        return run;
    }
    // A first sync that does not fit into --find's wait on a loaded machine
    // answers from the copy; the next --find goes on from the cards that
    // came (never shown before the sync is complete), so a few runs finish.
    ProcessRun findUntilSynced(const QString& text)
    {
        ProcessRun run;
        for (int i = 0; i < 5; ++i) {
            run = find(text);
            if (run.exitCode != 3 || !run.err.contains(QLatin1String("did not answer within")))
                break;
            qInfo("the sync went on past --find's wait: %s", qPrintable(run.err));
        }
        return run;
    }
    // The copies' cards, all books of every server in `cache`.
    static qsizetype cardsIn(const QString& cache, int* books = nullptr)
    {
        const carddav::CopyStore store(cache);
        qsizetype cards = 0;
        int files = 0;
        QDirIterator it(cache, {QStringLiteral("*.copy")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QString error;
            cards += qsizetype(store.load(it.next(), &error).cards.size());
            ++files;
        }
        if (books)
            *books = files;
        return cards;
    }
    // The copies and the list of books, by path (not what a cut sync keeps
    // beside them).
    static QMap<QString, QByteArray> copies(const QString& cache)
    {
        QMap<QString, QByteArray> files;
        for (const auto& [path, bytes] : snapshot(cache).asKeyValueRange())
            if (path.endsWith(QLatin1String(".copy")) || path.endsWith(QLatin1String("/books")))
                files[QDir(cache).filePath(path)] = bytes;
        return files;
    }
    int serverRequests() const
    {
        return zelpho::testing::fileBytes(m_server->folder() + QStringLiteral("/radicale.log"))
            .count(" request for ");
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<Radicale>();
        // Two books of the user's, 1,500 cards in all, and a book of another
        // user's that hers must never show.
        QVERIFY(m_server->addBook("anna", "kontakte", "Kontakte"));
        QVERIFY(m_server->addCard("anna", "kontakte", "anna", QString::fromUtf8("Anna Müller"),
                                  {"+49 30 1234-56", "+49 170 5550101"}));
        QVERIFY(m_server->addCard("anna", "kontakte", "joerg", QString::fromUtf8("Jörg Öztürk"),
                                  {"+49 40 998877"}));
        QVERIFY(m_server->addCard("anna", "kontakte", "gone", "Gone Person", {"+49 40 111"}));
        QVERIFY(m_server->addBook("anna", "arbeit", "Arbeit"));
        QVERIFY(m_server->addCards("anna", "arbeit", "Kollege", 1497));
        QVERIFY(m_server->addBook("bert", "privat", "Privat"));
        QVERIFY(m_server->addCard("bert", "privat", "geheim", "Bert Geheim", {"+49 30 666"}));
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));

        m_zelpho = m_dir.filePath("prog/zelpho");
        QDir().mkpath(m_dir.filePath("prog"));
        QVERIFY(QFile::copy(QStringLiteral(ZELPHO_PROGRAM), m_zelpho));
        QDir().mkpath(m_dir.filePath("home"));
        QDir().mkpath(m_dir.filePath("run"));
        QFile::setPermissions(m_dir.filePath("run"), QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner);
        m_env.insert("HOME", m_dir.filePath("home"));
        m_env.insert("XDG_CONFIG_HOME", m_dir.filePath("home/.config"));
        m_env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        m_env.remove("DISPLAY");
        m_env.remove("WAYLAND_DISPLAY");
    }
    void cleanupTestCase()
    {
        if (m_server)
            m_server->resume();
        m_server.reset();
    }

    // From the server's root: the user's principal, her home set and both
    // her books, 1,500 cards; another user's book is not hers to see.
    void discoveryFromTheRootFindsBothBooks()
    {
        m_firstCache = newCache();
        writeConf(m_server->url());
        QElapsedTimer took;
        took.start();
        ProcessRun run = findUntilSynced(QString::fromUtf8("Müller"));
        qInfo("first sync of 1,500 cards and the answer: %lld ms", took.elapsed());
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QString::fromUtf8("Anna Müller\t+49 30 1234-56\twork\tcarddav\n"
                                            "Anna Müller\t+49 170 5550101\twork\tcarddav\n"));
        int books = 0;
        QCOMPARE(cardsIn(m_firstCache, &books), 1500);
        QCOMPARE(books, 2);

        run = find(QStringLiteral("Kollege 1497"));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("Kollege 1497\t+49 30 51497\twork\tcarddav\n"));
        run = find(QStringLiteral("Geheim"));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());

        // The copy is the user's alone.
        QDirIterator it(m_firstCache, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            struct stat st;
            QCOMPARE(::lstat(QFile::encodeName(f.filePath()).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 0777), f.isDir() ? 0700 : 0600);
        }
    }

    // Nothing changed: one small question, the login sent with it; a
    // card added and one removed on the server: seen by the next --find.
    void changesOnTheServerAreSeenByTheNextFind()
    {
        useCache(m_firstCache);
        writeConf(m_server->url());
        const int before = serverRequests();
        ProcessRun run = find(QStringLiteral("Kollege 0007"));
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(serverRequests() - before == 1,
                 qPrintable(QString::number(serverRequests() - before)));

        QVERIFY(m_server->put("kontakte", "neu", "Neue Kollegin", {"+49 89 7770"}));
        QVERIFY(m_server->remove("kontakte", "gone"));
        run = find(QStringLiteral("Neue Kollegin"));
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, QStringLiteral("Neue Kollegin\t+49 89 7770\twork\tcarddav\n"));
        QCOMPARE(run.exitCode, 0);
        run = find(QStringLiteral("Gone Person"));
        QCOMPARE(run.out, QString());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(cardsIn(m_firstCache), 1500);
    }

    // A URL where no book is: through /.well-known/carddav and its redirect.
    // A URL naming one book: that book only.
    void discoveryFromOtherStartingPoints()
    {
        newCache();
        writeConf(m_server->url() + QStringLiteral("nowhere/"));
        ProcessRun run = findUntilSynced(QString::fromUtf8("Öztürk"));
        QCOMPARE(run.err, QString());
        QCOMPARE(run.out, QString::fromUtf8("Jörg Öztürk\t+49 40 998877\twork\tcarddav\n"));

        const QString cache = newCache();
        writeConf(m_server->url() + QStringLiteral("anna/kontakte/"));
        run = find(QString::fromUtf8("Öztürk"));
        QCOMPARE(run.exitCode, 0);
        run = find(QStringLiteral("Kollege 0005"));
        QCOMPARE(run.exitCode, 1);
        int books = 0;
        QCOMPARE(cardsIn(cache, &books), 3);
        QCOMPARE(books, 1);
    }

    // A token the server no longer knows (403 valid-sync-token): every card
    // is listed again, what the copy lacks fetched, what the server lacks
    // dropped.
    void aTokenTheServerNoLongerKnowsListsEverythingAgain()
    {
        const QString cache = newCache();
        writeConf(m_server->url());
        QCOMPARE(findUntilSynced(QString::fromUtf8("Müller")).exitCode, 0);
        const qsizetype cards = cardsIn(cache);
        const carddav::CopyStore store(cache);
        QDirIterator it(cache, {QStringLiteral("*.copy")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QString books;
        while (it.hasNext()) {
            const QString file = it.next();
            books = QFileInfo(file).path() + QStringLiteral("/books");
            carddav::AddressBookCopy copy = store.load(file);
            QVERIFY(!copy.cards.empty());
            copy.syncToken = QStringLiteral("http://radicale.org/ns/sync/0000");
            const QString first = copy.cards.begin()->first;
            copy.cards.erase(copy.cards.begin());
            copy.cards[first.section(u'/', 0, -2) + QStringLiteral("/fake.vcf")] = {
                QStringLiteral("\"fake\""), Radicale::card("fake", "Nicht Mehr", {"+49 1"})};
            QVERIFY(store.save(file, copy));
        }
        // The books' states as if the last sync saw other tokens.
        QString list = QString::fromUtf8(zelpho::testing::fileBytes(books));
        list.replace(QRegularExpression(QStringLiteral("\nbook 1 \\S+ ")),
                     QStringLiteral("\nbook 1 stale "));
        QVERIFY(list.count(QStringLiteral("book 1 stale ")) == 2);
        QVERIFY(writeFile(books, list.toUtf8()));

        const ProcessRun run = find(QStringLiteral("Nicht Mehr"));
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(cardsIn(cache), cards);
    }

    // A server that takes connections and never answers: --find answers
    // from the copy within its limit, says so, and gives the status of a
    // source that could not look.
    void aStoppedServerLeavesTheCopyToAnswer()
    {
        useCache(m_firstCache);
        writeConf(m_server->url());
        m_server->pause();
        QElapsedTimer took;
        took.start();
        const ProcessRun run = find(QString::fromUtf8("Müller"));
        m_server->resume();
        // Its 8 s, with room for starting the program on a loaded machine.
        QVERIFY2(took.elapsed() < 9000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.out, QString::fromUtf8("Anna Müller\t+49 30 1234-56\twork\tcarddav\n"
                                            "Anna Müller\t+49 170 5550101\twork\tcarddav\n"));
        QVERIFY2(run.err.startsWith(QStringLiteral("zelpho: carddav: ") + m_server->url()) &&
                     run.err.contains(QLatin1String("did not answer within")),
                 qPrintable(run.err));
        QCOMPARE(run.err.count('\n'), 1);
    }

    // The connection cut in the middle of the changed cards: the copy stays
    // exactly as it was (a removed card still found), and the next sync
    // brings everything.
    void aSyncCutOffHalfWayKeepsTheCopyWhole()
    {
        CuttingRelay relay(m_server->port());
        const QString cache = newCache();
        writeConf(relay.url());
        ProcessRun run = findUntilSynced(QStringLiteral("Kollege 0001"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const auto before = copies(cache);
        QVERIFY(!before.isEmpty());

        // Three large cards changed, two removed.
        // Text that does not compress: the server compresses its answers.
        QByteArray noise;
        quint32 seed = 12345;
        for (int i = 0; i < 75000; ++i) {
            seed = seed * 1103515245 + 12345;
            noise += char(seed >> 24);
        }
        const QByteArray note = "NOTE:" + noise.toBase64() + "\r\n";
        for (const char* uid : {"kollege0010", "kollege0011", "kollege0012"})
            QVERIFY(m_server->put("arbeit", uid,
                                  QStringLiteral("Umbenannt %1").arg(QLatin1String(uid)),
                                  {"+49 30 4444"}, note));
        QVERIFY(m_server->remove("arbeit", "kollege0001"));
        QVERIFY(m_server->remove("arbeit", "kollege0002"));

        // The listings pass; the cards' answer (300 kB) is cut at 64 kB.
        relay.setCut(64 * 1024);
        run = find(QStringLiteral("Kollege 0001"));
        QVERIFY(relay.cuts() > 0);
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.out, QStringLiteral("Kollege 0001\t+49 30 50001\twork\tcarddav\n"));
        QVERIFY2(run.err.startsWith(QStringLiteral("zelpho: carddav: ") + relay.url()),
                 qPrintable(run.err));
        QVERIFY(copies(cache) == before);

        relay.setCut(0);
        run = find(QStringLiteral("Kollege 0001"));
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 1);
        run = find(QStringLiteral("Umbenannt kollege0011"));
        QCOMPARE(run.out, QStringLiteral("Umbenannt kollege0011\t+49 30 4444\twork\tcarddav\n"));
        QCOMPARE(cardsIn(cache), 1500 - 2);
    }

    // A wrong password is named in the settings' language and gives no
    // names, also where a copy from an earlier sync is there.
    void aRefusedLoginGivesTheReasonAndNoNames()
    {
        const QString settingsFile = m_dir.filePath("prog/ZelphoConfig.txt");
        for (const char* language : {"Deutsch", "English"}) {
            QVERIFY(writeFile(settingsFile, zelpho::testing::installerSettingsFile(language)));
            const QString reason = qstrcmp(language, "English") == 0
                                       ? QStringLiteral("The server refused the login")
                                       : QStringLiteral("Der Server hat die Anmeldung abgelehnt");
            for (const QString& cache : {newCache(), m_firstCache}) {
                useCache(cache);
                writeConf(m_server->url(), QStringLiteral("wrong password"));
                const ProcessRun run = find(QString::fromUtf8("Müller"));
                QCOMPARE(run.exitCode, 3);
                QCOMPARE(run.out, QString());
                QCOMPARE(run.err,
                         QStringLiteral("zelpho: carddav: %1: %2\n").arg(m_server->url(), reason));
            }
        }
        QVERIFY(QFile::remove(settingsFile));
    }

    // A certificate no trusted authority signed: refused, no names.
    void anUntrustedCertificateIsRefused_data()
    {
        QTest::addColumn<QString>("caFile");
        QTest::newRow("the system's authorities") << QString();
        QTest::newRow("another authority") << QStringLiteral("<other>");
    }
    void anUntrustedCertificateIsRefused()
    {
        QFETCH(QString, caFile);
        if (caFile == QStringLiteral("<other>")) {
            caFile = m_dir.filePath("other-ca.pem");
            const ProcessRun ca =
                runProcess("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                                       m_dir.filePath("other-ca.key"), "-out", caFile, "-days", "2",
                                       "-subj", "/CN=Another CA"});
            QCOMPARE(ca.exitCode, 0);
        }
        for (const QString& cache : {newCache(), m_firstCache}) {
            useCache(cache);
            writeConf(m_server->url(), QString::fromUtf8(Radicale::kPassword), caFile);
            const ProcessRun run = find(QString::fromUtf8("Müller"));
            QCOMPARE(run.exitCode, 3);
            QCOMPARE(run.out, QString());
            QVERIFY2(run.err.startsWith(QStringLiteral("zelpho: carddav: ") + m_server->url() +
                                        QStringLiteral(": the secure connection was refused: the "
                                                       "server's certificate could not be "
                                                       "verified")),
                     qPrintable(run.err));
        }
    }

    // A login written into the URL: refused, and the URL named without it.
    void aUrlWithALoginInItIsRefusedWithoutShowingIt()
    {
        newCache();
        writeConf(QStringLiteral("https://anna:UrlSecret42@127.0.0.1:%1/").arg(m_server->port()));
        const ProcessRun run = find(QString::fromUtf8("Müller"));
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, QStringLiteral("zelpho: carddav: %1: user and password belong in their "
                                         "own fields, not in the URL\n")
                              .arg(m_server->url()));
    }

    // Whatever happened above, the password was never printed nor written
    // into a copy.
    void thePasswordIsNeverPrintedOrKept()
    {
        const QString password = QString::fromUtf8(Radicale::kPassword);
        QVERIFY(!m_printed.isEmpty());
        for (const QString& text : m_printed)
            QVERIFY2(!text.contains(password) && !text.contains(QLatin1String("geheim\"")) &&
                         !text.contains(QLatin1String("UrlSecret42")),
                     qPrintable(text));
        QDirIterator it(m_dir.path(), {QStringLiteral("cache*")}, QDir::Dirs);
        int files = 0;
        while (it.hasNext()) {
            QDirIterator f(it.next(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (f.hasNext()) {
                const QByteArray bytes = zelpho::testing::fileBytes(f.next());
                QVERIFY2(!bytes.contains(password.toUtf8()) &&
                             !bytes.contains(password.toUtf8().toBase64()) &&
                             !bytes.contains(QByteArray(Radicale::kPassword).toPercentEncoding()),
                         qPrintable(f.filePath()));
                ++files;
            }
        }
        QVERIFY(files > 0);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!Radicale::available()) {
        std::fputs("radicale, htpasswd, openssl or curl is not installed: skipped\n", stderr);
        return 77;
    }
    CardDavFindTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "carddav_find_test.moc"
