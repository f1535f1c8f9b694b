// CardDAV without the network: the configuration's [CardDAV] groups, what
// the client sends and reads (answers in fixtures/carddav/ as servers send
// them), the local copy in the cache folder and the plan of a sync.

#include "client/directory/carddavstore.h"
#include "client/directory/carddavxml.h"
#include "client/directory/directoryconfig.h"
#include "files.h"
#include "qtprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

using namespace zelpho;
using namespace zelpho::directory;
using namespace zelpho::directory::carddav;
using zelpho::testing::fileBytes;
using zelpho::testing::writeFile;

namespace {

QByteArray fixture(const char* name)
{
    return fileBytes(QStringLiteral(FIXTURES "/carddav/") + QString::fromLatin1(name));
}

mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

QStringList keys(const QList<QUrl>& urls)
{
    QStringList out;
    for (const QUrl& u : urls)
        out << hrefKey(u);
    return out;
}

// ---------------------------------------------------------------- config

TEST(CardDavConfigFile, GroupsReadAndWrittenBackInOrder)
{
    const DirectoryConfig c = parseDirectoryConfig(
        "[LDAP]\nURI=ldap://a.example.org\nBase=dc=example\n"
        "[CardDAV 3]\nURL=http://127.0.0.1:5232/   ; the test's\nUser=test\n"
        "[CardDAV]\nURL=https://cloud.example.org/\nUser=anna\n"
        "Password=\"back\\\\slash\ttab ;x \\\"q\\\" \"\nCAFile=/etc/zelpho/ca.pem\n"
        "[CardDAV 2]\nUser=nobody ; a group without a URL is off\n"
        "[Recent]\nKeep=false\n");
    ASSERT_EQ(c.cardDav.size(), 2u);
    EXPECT_EQ(c.cardDav[0].url, "https://cloud.example.org/");
    EXPECT_EQ(c.cardDav[0].user, "anna");
    EXPECT_EQ(c.cardDav[0].password, "back\\slash\ttab ;x \"q\" ");
    EXPECT_EQ(c.cardDav[0].caFile, "/etc/zelpho/ca.pem");
    EXPECT_EQ(c.cardDav[1].url, "http://127.0.0.1:5232/");
    EXPECT_EQ(c.cardDav[1].user, "test");
    EXPECT_TRUE(c.cardDav[1].password.isEmpty());
    // The other groups are read as before.
    EXPECT_EQ(c.ldap.uris, QStringList{"ldap://a.example.org"});
    EXPECT_FALSE(c.keepRecent);

    const QByteArray bytes = directoryConfigBytes(c);
    EXPECT_TRUE(bytes.contains("[CardDAV]\nURL=https://cloud.example.org/\n")) << bytes.data();
    EXPECT_TRUE(bytes.contains("[CardDAV 2]\nURL=http://127.0.0.1:5232/\n")) << bytes.data();
    EXPECT_FALSE(bytes.contains("[CardDAV 3]")) << bytes.data();
    EXPECT_EQ(parseDirectoryConfig(bytes), c);

    // One group, and none: written back as it was read.
    DirectoryConfig one;
    one.present = true;
    one.cardDav = {CardDavConfig{"https://dav.example.org/anna/", "anna", "\t", ""}};
    EXPECT_EQ(parseDirectoryConfig(directoryConfigBytes(one)), one);
    one.cardDav.clear();
    EXPECT_FALSE(directoryConfigBytes(one).contains("CardDAV"));
    // A group written twice is one server, its later values winning.
    EXPECT_EQ(parseDirectoryConfig("[CardDAV]\nURL=https://a/\n[carddav]\nUser=b\n").cardDav,
              (std::vector<CardDavConfig>{{"https://a/", "b", "", ""}}));
}

TEST(CardDavConfigFile, ACardDavPasswordIsKeptPrivateAndWarnedOf)
{
    QTemporaryDir dir;
    const SettingsFolders user{dir.filePath("program"), dir.filePath("own")};
    QDir().mkpath(user.program);
    DirectoryConfig c;
    c.cardDav = {CardDavConfig{"https://cloud.example.org/", "anna", "secret", ""}};
    const mode_t old = ::umask(022);
    QString error;
    ASSERT_TRUE(writeDirectoryConfig(c, user, &error)) << error.toStdString();
    ::umask(old);
    const QString file = QDir(user.own).filePath(kDirectoryFileName);
    EXPECT_EQ(modeOf(file), 0600u);
    DirectoryConfig read = readDirectoryConfig(user);
    EXPECT_EQ(read.cardDav, c.cardDav);
    EXPECT_FALSE(read.passwordReadableByOthers);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    EXPECT_TRUE(readDirectoryConfig(user).passwordReadableByOthers);
    // Without a password nothing is to be warned of.
    c.cardDav[0].password.clear();
    ASSERT_TRUE(writeDirectoryConfig(c, user, &error)) << error.toStdString();
    EXPECT_FALSE(readDirectoryConfig(user).passwordReadableByOthers);
}

struct UrlCase
{
    const char* url;
    bool acceptable;
    bool plainHttp;
    const char* used; // the URL as used, where acceptable
};

void PrintTo(const UrlCase& t, std::ostream* os)
{
    *os << t.url;
}

class CardDavUrl : public ::testing::TestWithParam<UrlCase>
{
};

TEST_P(CardDavUrl, HttpsAlwaysHttpOnlyWhereSaid)
{
    const UrlCase& t = GetParam();
    for (bool english : {true, false}) {
        const CardDavUrlCheck check = checkCardDavUrl(QString::fromUtf8(t.url), english);
        EXPECT_EQ(check.acceptable, t.acceptable) << t.url;
        EXPECT_EQ(check.plainHttp, t.plainHttp) << t.url;
        EXPECT_EQ(check.reason.isEmpty(), t.acceptable) << t.url;
        if (t.acceptable) {
            EXPECT_EQ(check.url, QString::fromUtf8(t.used));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, CardDavUrl,
    ::testing::Values(
        UrlCase{"https://cloud.example.org/remote.php/dav", true, false,
                "https://cloud.example.org/remote.php/dav"},
        UrlCase{"  cloud.example.org/dav ", true, false, "https://cloud.example.org/dav"},
        UrlCase{"HTTPS://Cloud.Example.org:8443/", true, false, "https://cloud.example.org:8443/"},
        UrlCase{"http://127.0.0.1:5232/", true, false, "http://127.0.0.1:5232/"},
        UrlCase{"http://localhost/dav/", true, false, "http://localhost/dav/"},
        UrlCase{"http://[::1]:5232/", true, false, "http://[::1]:5232/"},
        UrlCase{"http://cloud.example.org/", true, true, "http://cloud.example.org/"},
        UrlCase{"http://127.0.0.1.example.org/", true, true, "http://127.0.0.1.example.org/"},
        UrlCase{"ftp://cloud.example.org/", false, false, ""},
        UrlCase{"file:///etc/passwd", false, false, ""},
        UrlCase{"https://anna:secret@cloud.example.org/", false, false, ""},
        UrlCase{"https://", false, false, ""}, UrlCase{"", false, false, ""},
        UrlCase{"https://cloud example.org/", false, false, ""}),
    [](const ::testing::TestParamInfo<UrlCase>& info) {
        std::string name = std::to_string(info.index) + '_';
        for (const char* c = info.param.url; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// ---------------------------------------------------------------- XML

const QUrl kRoot("https://cloud.example.org/remote.php/dav/");

TEST(CardDavXml, DiscoveryAnswersWithPrefixesAndADefaultNamespace)
{
    const Multistatus principal = parseMultistatus(fixture("principal.xml"), kRoot);
    ASSERT_TRUE(principal.ok()) << principal.error.toStdString();
    ASSERT_EQ(principal.responses.size(), 1u);
    const Response& root = principal.responses[0];
    EXPECT_EQ(root.href, kRoot);
    EXPECT_TRUE(root.found());
    EXPECT_TRUE(root.collection);
    EXPECT_FALSE(root.addressBook);
    EXPECT_EQ(root.currentUserPrincipal,
              QUrl("https://cloud.example.org/remote.php/dav/principals/users/anna/"));
    ASSERT_EQ(root.propstats.size(), 2u);
    EXPECT_EQ(root.propstats[0].status, 200);
    EXPECT_EQ(root.propstats[1].status, 404);
    EXPECT_EQ(root.propstats[1].names, QStringList{"addressbook-home-set"});
    EXPECT_TRUE(root.homeSets.isEmpty()); // named only as not found

    const Multistatus home = parseMultistatus(fixture("homeset.xml"), root.currentUserPrincipal);
    ASSERT_TRUE(home.ok()) << home.error.toStdString();
    ASSERT_EQ(home.responses.size(), 1u);
    EXPECT_EQ(
        home.responses[0].homeSets,
        QList<QUrl>{QUrl("https://cloud.example.org/remote.php/dav/addressbooks/users/anna/")});

    const Multistatus books =
        parseMultistatus(fixture("books.xml"),
                         QUrl("https://cloud.example.org/remote.php/dav/addressbooks/users/anna/"));
    ASSERT_TRUE(books.ok()) << books.error.toStdString();
    ASSERT_EQ(books.responses.size(), 4u);
    std::vector<bool> addressBooks;
    for (const Response& r : books.responses)
        addressBooks.push_back(r.addressBook);
    EXPECT_EQ(addressBooks, (std::vector<bool>{false, true, true, false}));
    const Response& contacts = books.responses[1];
    EXPECT_EQ(contacts.displayName, "Kontakte");
    EXPECT_EQ(contacts.ctag, "http://sabre.io/ns/sync/42");
    EXPECT_EQ(contacts.syncToken, "http://sabre.io/ns/sync/42");
    EXPECT_TRUE(contacts.syncCollection);
    const Response& shared = books.responses[2];
    EXPECT_EQ(shared.displayName, "Kollegen & Kunden");
    EXPECT_EQ(shared.href.toString(QUrl::FullyEncoded),
              "https://cloud.example.org/remote.php/dav/addressbooks/users/anna/"
              "Kollegen%20%26%20Kunden/");
    EXPECT_FALSE(shared.syncCollection); // its report set was not found
    EXPECT_TRUE(shared.syncToken.isEmpty());
    EXPECT_EQ(books.responses[3].displayName, "Kürzlich kontaktiert");

    // Values only from the propstats the server says were found.
    const Multistatus refused = parseMultistatus(
        "<multistatus xmlns='DAV:'><response><href>/a/</href>"
        "<propstat><prop><displayname>Hidden</displayname><resourcetype><collection/>"
        "</resourcetype></prop><status>HTTP/1.1 403 Forbidden</status></propstat>"
        "<propstat><prop><getetag>\"e\"</getetag></prop><status>HTTP/1.1 200 OK</status>"
        "</propstat></response></multistatus>",
        kRoot);
    ASSERT_EQ(refused.responses.size(), 1u);
    EXPECT_TRUE(refused.responses[0].displayName.isEmpty());
    EXPECT_FALSE(refused.responses[0].collection);
    EXPECT_EQ(refused.responses[0].etag, "\"e\"");
}

TEST(CardDavXml, ChangesRemovedMembersAndATruncatedAnswer)
{
    const QUrl book("https://cloud.example.org/dav/anna/contacts/");
    const Multistatus sync = parseMultistatus(fixture("sync.xml"), book);
    ASSERT_TRUE(sync.ok()) << sync.error.toStdString();
    EXPECT_EQ(sync.syncToken, "http://radicale.org/ns/sync/b3c5");
    EXPECT_FALSE(sync.truncated);
    EXPECT_EQ(sync.foreign, 1); // another host's member is left out
    ASSERT_EQ(sync.responses.size(), 4u);
    QStringList hrefs;
    for (const Response& r : sync.responses)
        hrefs << hrefKey(r.href);
    EXPECT_EQ(hrefs, QStringList({"https://cloud.example.org/dav/anna/contacts/new.vcf",
                                  "https://cloud.example.org/dav/anna/contacts/changed.vcf",
                                  "https://cloud.example.org/dav/anna/contacts/same.vcf",
                                  "https://cloud.example.org/dav/anna/contacts/removed.vcf"}));
    EXPECT_EQ(sync.responses[0].etag, "\"n1\"");
    EXPECT_EQ(sync.responses[3].status, 404);
    EXPECT_FALSE(sync.responses[3].found());

    const Multistatus cut = parseMultistatus(fixture("sync-truncated.xml"), book);
    ASSERT_TRUE(cut.ok()) << cut.error.toStdString();
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.syncToken, "http://example.com/ns/sync/1235");
    ASSERT_EQ(cut.responses.size(), 1u); // the 507 is no member
    EXPECT_EQ(cut.responses[0].etag, "\"a2\"");
}

TEST(CardDavXml, CardsOfAMultigetGoThroughTheVCardReader)
{
    const Multistatus m = parseMultistatus(fixture("multiget.xml"),
                                           QUrl("https://cloud.example.org/dav/anna/contacts/"));
    ASSERT_TRUE(m.ok()) << m.error.toStdString();
    ASSERT_EQ(m.responses.size(), 3u);
    EXPECT_TRUE(m.responses[0].addressData.contains("FN:Anna Müller & Co\r\n"))
        << m.responses[0].addressData.data();
    EXPECT_TRUE(m.responses[1].addressData.contains("FN:Bernd <Berger>\n"))
        << m.responses[1].addressData.data();
    EXPECT_EQ(m.responses[2].status, 404);

    AddressBookCopy copy;
    for (const Response& r : m.responses)
        if (r.found())
            copy.cards[hrefKey(r.href)] = {r.etag, r.addressData};
    const VCardResult read = copyEntries({&copy});
    ASSERT_EQ(read.entries.size(), 2u) << read.problems.toStdString();
    std::set<std::pair<QString, QString>> got;
    for (const Entry& e : read.entries)
        got.insert({e.name, e.number});
    EXPECT_EQ(got, (std::set<std::pair<QString, QString>>{{"Anna Müller & Co", "+49 30 1234-56"},
                                                          {"Bernd <Berger>", "0171 555 12"}}));
}

// Every text of a request: "{namespace}name=text" of the element holding it.
QStringList elements(const QByteArray& body)
{
    QStringList out;
    QStringList open;
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            open << u'{' + xml.namespaceUri().toString() + u'}' + xml.name().toString();
            break;
        case QXmlStreamReader::EndElement:
            open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (!xml.isWhitespace())
                out << open.last() + u'=' + xml.text().toString();
            break;
        default:
            break;
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << body.data();
    return out;
}

QStringList startElements(const QByteArray& body)
{
    QStringList out;
    QXmlStreamReader xml(body);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement)
            out << u'{' + xml.namespaceUri().toString() + u'}' + xml.name().toString();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << body.data();
    return out;
}

TEST(CardDavXml, RequestsParseBackAsTheServerReadsThem)
{
    const QString d = "{DAV:}", card = "{urn:ietf:params:xml:ns:carddav}",
                  cs = "{http://calendarserver.org/ns/}";
    struct Case
    {
        QByteArray body;
        QStringList want;
    };
    const Case cases[] = {
        {principalRequest(),
         {d + "propfind", d + "prop", d + "current-user-principal", card + "addressbook-home-set",
          d + "resourcetype"}},
        {homeSetRequest(), {d + "propfind", d + "prop", card + "addressbook-home-set"}},
        {addressBooksRequest(),
         {d + "propfind", d + "prop", d + "resourcetype", d + "displayname", cs + "getctag",
          d + "sync-token", d + "supported-report-set"}},
        {etagListRequest(), {d + "propfind", d + "prop", d + "getetag", d + "resourcetype"}},
        {syncCollectionRequest({}),
         {d + "sync-collection", d + "sync-token", d + "sync-level", d + "prop", d + "getetag"}},
        {multigetRequest({}),
         {card + "addressbook-multiget", d + "prop", d + "getetag", card + "address-data"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startElements(c.body), c.want) << c.body.data();

    // Texts go in escaped and come out as they were.
    const QStringList sync = elements(syncCollectionRequest("http://x/sync/<1>&\"2\""));
    EXPECT_TRUE(sync.contains(d + "sync-token=http://x/sync/<1>&\"2\""))
        << sync.join('\n').toStdString();
    EXPECT_TRUE(sync.contains(d + "sync-level=1")) << sync.join('\n').toStdString();
    const QStringList get =
        elements(multigetRequest({QUrl("https://h/dav/a%20b.vcf"), QUrl("https://h/dav/c&d.vcf")}));
    EXPECT_EQ(get, QStringList({d + "href=/dav/a%20b.vcf", d + "href=/dav/c&d.vcf"}));
}

TEST(CardDavXml, AnswersBeyondTheBoundsAreRefusedOrCut)
{
    const QUrl book("https://h/dav/");
    struct Case
    {
        const char* what;
        QByteArray body;
    };
    const Case refused[] = {
        {"not XML", "<html><body>Login</body>"},
        {"no multistatus", "<?xml version=\"1.0\"?><d:error xmlns:d=\"DAV:\"/>"},
        {"a document type",
         "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]><d:multistatus xmlns:d=\"DAV:\"><d:response>"
         "<d:href>&b;</d:href></d:response></d:multistatus>"},
        {"too deep", "<d:multistatus xmlns:d=\"DAV:\">" +
                         QByteArray(100 * 3, 'x').replace("xxx", "<a>") +
                         QByteArray(100 * 4, 'x').replace("xxxx", "</a>") + "</d:multistatus>"},
        {"a long href", "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>" +
                            QByteArray(kMaxAnswerBytes / 1024 + 100000, 'a') +
                            "</d:href></d:response></d:multistatus>"},
        {"too large", "<d:multistatus xmlns:d=\"DAV:\">" +
                          QByteArray("<d:x/>").repeated(kMaxAnswerBytes / 6) + "</d:multistatus>"},
    };
    for (const Case& c : refused) {
        const Multistatus m = parseMultistatus(c.body, book);
        EXPECT_FALSE(m.ok()) << c.what;
        EXPECT_TRUE(m.responses.empty()) << c.what;
    }

    // A card over the bound is listed without its text; the next one is read.
    const QByteArray big =
        "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
        "<d:response><d:href>big.vcf</d:href><d:propstat><d:prop>"
        "<d:getetag>\"1\"</d:getetag><c:address-data>" +
        QByteArray(kMaxCardBytes + 1, 'x') +
        "</c:address-data></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
        "</d:propstat></d:response><d:response><d:href>small.vcf</d:href>"
        "<d:propstat><d:prop><c:address-data>BEGIN:VCARD</c:address-data>"
        "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
        "</d:response></d:multistatus>";
    const Multistatus m = parseMultistatus(big, book);
    ASSERT_TRUE(m.ok()) << m.error.toStdString();
    ASSERT_EQ(m.responses.size(), 2u);
    EXPECT_TRUE(m.responses[0].tooLarge);
    EXPECT_TRUE(m.responses[0].addressData.isEmpty());
    EXPECT_EQ(m.responses[0].etag, "\"1\"");
    EXPECT_FALSE(m.responses[1].tooLarge);
    EXPECT_EQ(m.responses[1].addressData, "BEGIN:VCARD");
}

// ---------------------------------------------------------------- sync plan

const QString kBook = "https://h/dav/book/";

QString href(const char* name)
{
    return kBook + QString::fromLatin1(name);
}

Response member(const char* name, const char* etag, int status = 0)
{
    Response r;
    r.href = QUrl(href(name));
    r.status = status;
    if (status == 0) {
        r.propstats.push_back({200, {"getetag"}});
        r.etag = QString::fromLatin1(etag);
    }
    return r;
}

AddressBookCopy heldCopy()
{
    AddressBookCopy copy;
    copy.syncToken = "t1";
    for (const char* name : {"changed.vcf", "same.vcf", "removed.vcf"})
        copy.cards[href(name)] = {"\"" + QString::fromLatin1(name) + "-1\"", "BEGIN:VCARD\n"};
    return copy;
}

struct PlanCase
{
    const char* what;
    bool listing; // a Depth 1 etag listing, else a sync-collection answer
    std::vector<Response> members;
    bool truncated;
    QStringList fetch;
    QStringList drop;
    QString token;
};

TEST(CardDavSyncPlan, OnlyChangedCardsAreFetchedAndRemovedOnesDropped)
{
    const Response newCard = member("new.vcf", "\"n\"");
    const Response changed = member("changed.vcf", "\"changed.vcf-2\"");
    const Response same = member("same.vcf", "\"same.vcf-1\"");
    const Response removed = member("removed.vcf", nullptr, 404);
    const Response neverHeld = member("never.vcf", nullptr, 404);
    const Response noEtag = member("same.vcf", "");
    Response collection = member("", "\"c\"");
    collection.collection = true;
    Response bookWithoutSlash = member("", "\"c\"");
    bookWithoutSlash.href = QUrl("https://h/dav/book");
    const PlanCase cases[] = {
        {"changes",
         false,
         {newCard, changed, same, removed, neverHeld},
         false,
         {href("new.vcf"), href("changed.vcf")},
         {href("removed.vcf")},
         "t2"},
        {"nothing changed", false, {}, false, {}, {}, "t2"},
        {"a member twice", false, {newCard, newCard}, false, {href("new.vcf")}, {}, "t2"},
        {"no etag: fetched", false, {noEtag}, false, {href("same.vcf")}, {}, "t2"},
        {"changes cut short",
         false,
         {changed, removed},
         true,
         {href("changed.vcf")},
         {href("removed.vcf")},
         "t2"},
        {"listing",
         true,
         {collection, newCard, changed, same},
         false,
         {href("new.vcf"), href("changed.vcf")},
         {href("removed.vcf")},
         ""},
        {"listing naming the book without its slash",
         true,
         {bookWithoutSlash, same, changed},
         false,
         {href("changed.vcf")},
         {href("removed.vcf")},
         ""},
        {"listing unchanged",
         true,
         {same, member("changed.vcf", "\"changed.vcf-1\""),
          member("removed.vcf", "\"removed.vcf-1\"")},
         false,
         {},
         {},
         ""},
        {"listing cut short drops nothing", true, {newCard}, true, {href("new.vcf")}, {}, ""},
    };
    const AddressBookCopy copy = heldCopy();
    for (const PlanCase& c : cases) {
        Multistatus answer;
        answer.responses = c.members;
        answer.truncated = c.truncated;
        answer.syncToken = c.listing ? QString() : QStringLiteral("t2");
        const SyncPlan plan =
            c.listing ? planFromListing(copy, answer, QUrl(kBook)) : planFromChanges(copy, answer);
        EXPECT_EQ(keys(plan.fetch), c.fetch) << c.what;
        EXPECT_EQ(plan.drop, c.drop) << c.what;
        EXPECT_EQ(plan.syncToken, c.token) << c.what;
        EXPECT_EQ(plan.more, c.truncated) << c.what;
    }

    // An answer that could not be read changes nothing.
    Multistatus failed;
    failed.error = "not XML";
    EXPECT_TRUE(planFromListing(copy, failed, QUrl(kBook)).empty());
    EXPECT_TRUE(planFromListing(copy, failed, QUrl(kBook)).drop.isEmpty());
    EXPECT_TRUE(planFromChanges(copy, failed).empty());
}

TEST(CardDavSyncPlan, TheFixturesPlannedAgainstACopy)
{
    AddressBookCopy copy;
    const QString base = "https://cloud.example.org/dav/anna/contacts/";
    copy.cards[base + "changed.vcf"] = {"\"c1\"", "x"};
    copy.cards[base + "same.vcf"] = {"\"s1\"", "x"};
    copy.cards[base + "removed.vcf"] = {"\"r1\"", "x"};
    const SyncPlan plan = planFromChanges(copy, parseMultistatus(fixture("sync.xml"), QUrl(base)));
    EXPECT_EQ(keys(plan.fetch), QStringList({base + "new.vcf", base + "changed.vcf"}));
    EXPECT_EQ(plan.drop, QStringList{base + "removed.vcf"});
    EXPECT_EQ(plan.syncToken, "http://radicale.org/ns/sync/b3c5");

    // The same members as a listing, without the collection itself.
    AddressBookCopy listed;
    listed.cards["https://h/anna/contacts/changed.vcf"] = {"\"c1\"", "x"};
    listed.cards["https://h/anna/contacts/same.vcf"] = {"\"s1\"", "x"};
    listed.cards["https://h/anna/contacts/removed.vcf"] = {"\"r1\"", "x"};
    const QUrl book("https://h/anna/contacts/");
    const SyncPlan byEtag =
        planFromListing(listed, parseMultistatus(fixture("etags.xml"), book), book);
    EXPECT_EQ(keys(byEtag.fetch), QStringList({"https://h/anna/contacts/new.vcf",
                                               "https://h/anna/contacts/changed.vcf"}));
    EXPECT_EQ(byEtag.drop, QStringList{"https://h/anna/contacts/removed.vcf"});
}

TEST(CardDavSyncPlan, ASyncIsAppliedWholeOrNotAtAll)
{
    const QString base = "https://cloud.example.org/dav/anna/contacts/";
    AddressBookCopy copy;
    copy.syncToken = "old";
    copy.cards[base + "changed.vcf"] = {"\"c1\"", "old card"};
    copy.cards[base + "removed.vcf"] = {"\"r1\"", "removed card"};
    copy.cards[base + "gone.vcf"] = {"\"g1\"", "gone card"};
    SyncPlan plan;
    plan.fetch = {QUrl(base + "new.vcf"), QUrl(base + "changed.vcf"), QUrl(base + "gone.vcf")};
    plan.drop = {base + "removed.vcf"};
    plan.syncToken = "new";
    const Multistatus got = parseMultistatus(fixture("multiget.xml"), QUrl(base));

    // A card that did not come: nothing changes, nothing is dropped.
    Multistatus part = got;
    part.responses.erase(part.responses.begin());
    AddressBookCopy kept = copy;
    QString error;
    EXPECT_FALSE(applySync(kept, plan, {part}, &error));
    EXPECT_EQ(kept, copy);
    EXPECT_TRUE(error.contains("1 of 3")) << error.toStdString();
    EXPECT_FALSE(applySync(kept, plan, {}, &error));
    EXPECT_EQ(kept, copy);

    // All came (in two answers): the new state and the token.
    Multistatus first = got, second = got;
    first.responses.resize(1);
    second.responses.erase(second.responses.begin());
    ASSERT_TRUE(applySync(kept, plan, {first, second}, &error)) << error.toStdString();
    EXPECT_EQ(kept.syncToken, "new");
    std::vector<QString> held;
    for (const auto& [key, card] : kept.cards)
        held.push_back(key);
    EXPECT_EQ(held, (std::vector<QString>{base + "changed.vcf", base + "new.vcf"}));
    EXPECT_EQ(kept.cards[base + "changed.vcf"].etag, "\"c2\"");
    EXPECT_TRUE(kept.cards[base + "new.vcf"].data.startsWith("BEGIN:VCARD\r\n"));
}

// ---------------------------------------------------------------- the copy

AddressBookCopy sampleCopy(int cards, const char* token)
{
    AddressBookCopy copy;
    copy.syncToken = QString::fromLatin1(token);
    for (int i = 0; i < cards; ++i)
        copy.cards[QStringLiteral("https://h/dav/book/%1 card.vcf").arg(i)] = {
            QStringLiteral("\"%1-%2\"").arg(i).arg(token),
            QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person %1 %2\r\nTEL:030 %1\r\n"
                           "END:VCARD\r\n")
                .arg(i)
                .arg(QString::fromLatin1(token))
                .toUtf8()};
    return copy;
}

TEST(CardDavCopy, CacheFolderFromTheEnvironmentGiven)
{
    EXPECT_EQ(cacheFolder("/x/cache", "/home/a"), "/x/cache/Zelpho");
    EXPECT_EQ(cacheFolder("", "/home/a"), "/home/a/.cache/Zelpho");
    EXPECT_EQ(cacheFolder("relative/cache", "/home/a"), "/home/a/.cache/Zelpho");
}

TEST(CardDavCopy, SavedOwnerOnlyAndReadBackWhole)
{
    QTemporaryDir dir;
    const QString cache = dir.filePath("cache/Zelpho");
    const CopyStore store(cache);
    const QString file = store.copyFile("https://h/dav/", "anna", QUrl("https://h/dav/book/"));
    EXPECT_EQ(file, store.copyFile("https://h/dav/", "anna", QUrl("https://h/dav/book")));
    EXPECT_NE(file, store.copyFile("https://h/dav/", "bert", QUrl("https://h/dav/book/")));
    EXPECT_TRUE(file.startsWith(store.serverFolder("https://h/dav/", "anna") + '/'));

    AddressBookCopy copy = sampleCopy(3, "t1");
    copy.cards["https://h/dav/book/odd.vcf"] = {"\"odd\"",
                                                QByteArray("\n\ncard 1 2 3\nend 0\n\0x", 21)};
    QString error;
    ASSERT_TRUE(store.save(file, copy, &error)) << error.toStdString();
    EXPECT_EQ(store.load(file, &error), copy);
    EXPECT_EQ(modeOf(file), 0600u);
    for (QString folder = QFileInfo(file).path(); folder.startsWith(cache);
         folder = QFileInfo(folder).path())
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
    EXPECT_FALSE(fileBytes(file).contains("anna")); // the names are hashed

    // A folder of the copy's that others may read is made the user's alone.
    const CopyStore loose(dir.filePath("loose"));
    const QString looseFile = loose.copyFile("https://h/dav/", "anna", QUrl("https://h/dav/b/"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(looseFile).path()));
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(looseFile).path()).constData(), 0755), 0);
    ASSERT_TRUE(loose.save(looseFile, copy, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(QFileInfo(looseFile).path()), 0700u);

    // Cut short anywhere, the bytes are no copy.
    const QByteArray whole = copyBytes(copy);
    EXPECT_EQ(whole, fileBytes(file));
    for (qsizetype n = 0; n < whole.size(); ++n) {
        AddressBookCopy partial;
        EXPECT_FALSE(parseCopy(QByteArrayView(whole).first(n), &partial)) << n;
    }
    // Nor with a card too few, or something after its end.
    AddressBookCopy other;
    EXPECT_FALSE(parseCopy(QByteArray(whole).replace("end 4\n", "end 5\n"), &other));
    EXPECT_FALSE(parseCopy(whole + "card 0 0 0\n\n", &other));
    AddressBookCopy read;
    EXPECT_TRUE(parseCopy(whole, &read));
    EXPECT_EQ(read, copy);

    // Another's file, or garbage, reads as empty and says so.
    ASSERT_TRUE(writeFile(file, "BEGIN:VCARD\n"));
    error.clear();
    EXPECT_EQ(store.load(file, &error), AddressBookCopy{});
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(store.load(dir.filePath("none.copy")), AddressBookCopy{});
}

TEST(CardDavCopy, ALinkInTheCopysPlaceIsReplacedNotWrittenThrough)
{
    QTemporaryDir dir;
    const CopyStore store(dir.filePath("cache"));
    const QString file = store.copyFile("https://h/", "anna", QUrl("https://h/book/"));
    const QString target = dir.filePath("elsewhere/precious.txt");
    // Another copy, which the link would make this one.
    const QByteArray precious = copyBytes(sampleCopy(1, "precious"));
    ASSERT_TRUE(writeFile(target, precious));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(QFile::link(target, file));
    QString error;
    EXPECT_EQ(store.load(file, &error), AddressBookCopy{}); // not read through either
    const AddressBookCopy copy = sampleCopy(2, "t");
    ASSERT_TRUE(store.save(file, copy, &error)) << error.toStdString();
    EXPECT_EQ(fileBytes(target), precious);
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    EXPECT_EQ(store.load(file), copy);

    // A link in the place of the server's folder is not used at all.
    const CopyStore other(dir.filePath("cache2"));
    const QString otherFile = other.copyFile("https://h/", "anna", QUrl("https://h/book/"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QFileInfo(otherFile).path()).path()));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere/folder")));
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere/folder"), QFileInfo(otherFile).path()));
    EXPECT_FALSE(other.save(otherFile, copy, &error));
    EXPECT_TRUE(QDir(dir.filePath("elsewhere/folder")).isEmpty());
}

TEST(CardDavCopy, ASaveCutOffHalfWayLeavesThePreviousCopyWhole)
{
    QTemporaryDir dir;
    const CopyStore store(dir.filePath("cache"));
    const QString file = store.copyFile("https://h/", "anna", QUrl("https://h/book/"));
    const AddressBookCopy before = sampleCopy(50, "before");
    QString error;
    ASSERT_TRUE(store.save(file, before, &error)) << error.toStdString();
    const AddressBookCopy after = sampleCopy(400, "after");

    // Given up after half the cards (a failed write).
    EXPECT_FALSE(store.save(file, after, &error, [](qsizetype n) { return n < 200; }));
    EXPECT_EQ(store.load(file), before);
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files),
              QStringList{QFileInfo(file).fileName()});

    // The process killed after half the cards are written.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        store.save(file, after, nullptr, [](qsizetype n) {
            if (n == 200)
                ::raise(SIGKILL);
            return true;
        });
        ::_exit(3); // never reached unless the save skipped its cards
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 3000 && done == 0; ++i) {
        done = ::waitpid(child, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not end within 30 s";
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Whatever the killed save left beside it, the old copy is read whole.
    EXPECT_EQ(store.load(file), before);

    // The next save completes, and clears what the killed one left.
    ASSERT_TRUE(store.save(file, after, &error)) << error.toStdString();
    EXPECT_EQ(store.load(file), after);
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files),
              QStringList{QFileInfo(file).fileName()});
}

TEST(CardDavCopy, NumbersReadWithTheBoundsOfOneSource)
{
    const AddressBookCopy a = sampleCopy(4, "a");
    const AddressBookCopy b = sampleCopy(4, "b");
    EXPECT_EQ(copyEntries({&a, &b}).entries.size(), 8u);
    VCardLimits limits;
    limits.maxEntries = 6;
    const VCardResult capped = copyEntries({&a, &b}, limits);
    EXPECT_EQ(capped.entries.size(), 6u);
    EXPECT_FALSE(capped.problems.isEmpty());

    AddressBookCopy longNumber;
    longNumber.cards["x"] = {"\"1\"", "BEGIN:VCARD\nFN:Long\nTEL:" + QByteArray(101, '1') +
                                          "\nTEL:0301\nEND:VCARD\n"};
    const VCardResult read = copyEntries({&longNumber});
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].number, "0301");
}

} // namespace
