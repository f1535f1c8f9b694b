// GNOME's address books as a source, against the real Evolution Data Server
// that eds_test.sh starts on a private session bus (ZELPHO_TEST_EDS=1, the
// factory's pid in EDS_FACTORY_PID); the contacts are put into its "Personal"
// book through libebook, as GNOME Contacts does. Also the [EDS] group of
// ZelphoDirectory.conf and the look at the session bus that decides whether
// the source is made at all.
#include "client/directory/directoryconfig.h"
#include "client/directory/edsprobe.h"
#include "client/directory/edssource.h"
#include "client/directory/finder.h"
#include "client/directory/match.h"
#include "coreapplication.h"
#include "qtprint.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#pragma push_macro("signals")
#undef signals
#include <libebook/libebook.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zelpho;
using namespace zelpho::directory;
using namespace std::chrono_literals;

namespace {

[[maybe_unused]] ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new zelpho::testing::WithApplication);

bool haveEds()
{
    return qEnvironmentVariable("ZELPHO_TEST_EDS") == u"1";
}

#define NEED_EDS()                                                                                 \
    if (!haveEds())                                                                                \
    GTEST_SKIP() << "no Evolution Data Server (run through eds_test.sh)"

// The registry of the test's own side, one for the program as a client keeps
// one (GIO keeps a few bytes of each registry made and dropped).
ESourceRegistry* testRegistry()
{
    static ESourceRegistry* registry = [] {
        GError* error = nullptr;
        ESourceRegistry* r = e_source_registry_new_sync(nullptr, &error);
        EXPECT_NE(r, nullptr) << "no registry: " << (error ? error->message : "?");
        g_clear_error(&error);
        return r;
    }();
    return registry;
}

// The "Personal" book, through libebook, as another program on the bus sees it.
class PersonalBook
{
public:
    PersonalBook()
    {
        ESourceRegistry* registry = testRegistry();
        if (!registry)
            return;
        GError* error = nullptr;
        ESource* source = e_source_registry_ref_builtin_address_book(registry);
        m_client = E_BOOK_CLIENT(e_book_client_connect_sync(source, guint32(-1), nullptr, &error));
        if (!m_client)
            ADD_FAILURE() << "the Personal book cannot be opened: "
                          << (error ? error->message : "?");
        g_clear_error(&error);
        g_object_unref(source);
    }
    ~PersonalBook()
    {
        if (m_client)
            g_object_unref(m_client);
    }
    PersonalBook(const PersonalBook&) = delete;
    PersonalBook& operator=(const PersonalBook&) = delete;

    // Adds a card given as vCard 3.0 lines, "\n" between them.
    void add(const QByteArray& lines)
    {
        ASSERT_NE(m_client, nullptr);
        QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "\r\nEND:VCARD";
        card.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
        EContact* contact = e_contact_new_from_vcard(card.constData());
        GError* error = nullptr;
        gchar* uid = nullptr;
        const gboolean ok = e_book_client_add_contact_sync(
            m_client, contact, E_BOOK_OPERATION_FLAG_NONE, &uid, nullptr, &error);
        EXPECT_TRUE(ok) << (error ? error->message : "");
        g_clear_error(&error);
        g_free(uid);
        g_object_unref(contact);
    }

private:
    EBookClient* m_client = nullptr;
};

// A second local address book, as GNOME Contacts makes one.
class OtherBook
{
public:
    explicit OtherBook(const char* name)
    {
        m_registry = testRegistry();
        if (!m_registry)
            return;
        GError* error = nullptr;
        m_source = e_source_new(nullptr, nullptr, &error);
        e_source_set_display_name(m_source, name);
        e_source_set_parent(m_source, "local-stub");
        e_source_backend_set_backend_name(
            E_SOURCE_BACKEND(e_source_get_extension(m_source, E_SOURCE_EXTENSION_ADDRESS_BOOK)),
            "local");
        EXPECT_TRUE(e_source_registry_commit_source_sync(m_registry, m_source, nullptr, &error))
            << (error ? error->message : "");
        g_clear_error(&error);
        // The registry's own object of the new book: the one that can be changed.
        ESource* scratch = m_source;
        m_source = e_source_registry_ref_source(m_registry, e_source_get_uid(scratch));
        g_object_unref(scratch);
        EXPECT_NE(m_source, nullptr);
        if (!m_source)
            return;
        m_client =
            E_BOOK_CLIENT(e_book_client_connect_sync(m_source, guint32(-1), nullptr, &error));
        EXPECT_NE(m_client, nullptr) << (error ? error->message : "");
        g_clear_error(&error);
    }
    ~OtherBook()
    {
        g_clear_object(&m_client);
        g_clear_object(&m_source);
    }
    OtherBook(const OtherBook&) = delete;
    OtherBook& operator=(const OtherBook&) = delete;

    void add(const char* name, const char* number)
    {
        ASSERT_NE(m_client, nullptr);
        EContact* contact = e_contact_new();
        e_contact_set(contact, E_CONTACT_FULL_NAME, name);
        e_contact_set(contact, E_CONTACT_PHONE_HOME, number);
        GError* error = nullptr;
        EXPECT_TRUE(e_book_client_add_contact_sync(m_client, contact, E_BOOK_OPERATION_FLAG_NONE,
                                                   nullptr, nullptr, &error))
            << (error ? error->message : "");
        g_clear_error(&error);
        g_object_unref(contact);
    }
    void enable(bool on)
    {
        e_source_set_enabled(m_source, on);
        GError* error = nullptr;
        EXPECT_TRUE(e_source_write_sync(m_source, nullptr, &error))
            << (error ? error->message : "");
        g_clear_error(&error);
    }

private:
    ESourceRegistry* m_registry = nullptr;
    ESource* m_source = nullptr;
    EBookClient* m_client = nullptr;
};

struct Answer
{
    bool answered = false;
    SearchResult result;
    qint64 ms = 0;
};

Answer searchOnce(Source& source, const QString& text, int waitMs = 10000)
{
    Answer a;
    QElapsedTimer t;
    t.start();
    bool within = true;
    source.search(text, [&](const SearchResult& r) {
        EXPECT_FALSE(within) << "answered from within search()";
        a.result = r;
        a.answered = true;
    });
    within = false;
    while (!a.answered && t.elapsed() < waitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    a.ms = t.elapsed();
    return a;
}

QStringList lines(const std::vector<Entry>& entries)
{
    QStringList out;
    for (const Entry& e : entries)
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(e.name, e.number, kindName(e.kind), originName(e.origin));
    return out;
}

// A unix socket that takes connections and never says a word.
class SilentBus
{
public:
    explicit SilentBus(const QString& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(sa.sun_path, p.constData(), size_t(p.size()));
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(m_fd, 8), 0);
    }
    ~SilentBus() { ::close(m_fd); }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

private:
    int m_fd = -1;
};

// Sets an environment variable for a scope, and puts back what was there.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : m_name(name),
          m_old(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                : std::nullopt)
    {
        set(value);
    }
    ~ScopedEnv() { set(m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<QByteArray>& v)
    {
        if (v)
            qputenv(m_name, *v);
        else
            qunsetenv(m_name);
    }
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// The factory and every process it started (a book's backend runs in one of
// those): stopped or let go on.
void signalFactory(int signal)
{
    const pid_t factory = pid_t(qEnvironmentVariableIntValue("EDS_FACTORY_PID"));
    ASSERT_GT(factory, 0);
    std::vector<pid_t> pids{factory};
    for (size_t i = 0; i < pids.size(); ++i) {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pids[i]));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (children.open(QIODevice::ReadOnly))
                for (const QByteArray& c : children.readAll().simplified().split(' '))
                    if (c.toInt() > 0)
                        pids.push_back(pid_t(c.toInt()));
        }
    }
    for (pid_t pid : pids)
        ::kill(pid, signal);
}

} // namespace

TEST(EdsConfig, OnUnlessTurnedOff)
{
    const struct
    {
        const char* file;
        bool enabled;
    } cases[] = {
        {"", true},
        {"[vCard]\nFiles=a.vcf\n", true},
        {"[EDS]\n", true},
        {"[EDS]\nEnabled=true\n", true},
        {"[EDS]\nEnabled=false\n", false},
        {"[eds]\nenabled = No   ; not wanted\n", false},
        {"[EDS]\nEnabled=0\n[Recent]\nKeep=true\n", false},
        {"[EDS]\nEnabled=false\n[EDS]\nEnabled=yes\n", true},
        {"[Recent]\nEnabled=false\n", true}, // another group's key
    };
    for (const auto& c : cases) {
        const DirectoryConfig config = parseDirectoryConfig(c.file);
        EXPECT_EQ(config.edsEnabled, c.enabled) << c.file;
        // Written and read again: the same.
        EXPECT_EQ(parseDirectoryConfig(directoryConfigBytes(config)), config) << c.file;
        // Said in the file only when turned off (on is the default).
        EXPECT_EQ(directoryConfigBytes(config).contains("[EDS]\nEnabled=false\n"), !c.enabled)
            << c.file;
    }
}

TEST(EdsConfig, WrittenBackToTheFile)
{
    QTemporaryDir dir;
    const SettingsFolders folders = SettingsFolders::inProgramFolder(dir.path());
    DirectoryConfig config;
    config.vcardPaths = {QStringLiteral("a.vcf")};
    config.edsEnabled = false;
    QString error;
    ASSERT_TRUE(writeDirectoryConfig(config, folders, &error)) << error.toStdString();
    EXPECT_FALSE(readDirectoryConfig(folders).edsEnabled);
    config.edsEnabled = true;
    ASSERT_TRUE(writeDirectoryConfig(config, folders, &error)) << error.toStdString();
    EXPECT_TRUE(readDirectoryConfig(folders).edsEnabled);
}

// No bus, a bus that is gone, one that never answers, an address of another
// kind: "not running", within the limit, without a word.
TEST(EdsProbe, NoBusIsNotRunningAndNothingWaits)
{
    QTemporaryDir dir;
    SilentBus silent(dir.filePath(QStringLiteral("silent")));
    const QByteArray silentAddress = "unix:path=" + QFile::encodeName(dir.filePath("silent"));
    const QByteArray cases[] = {
        "",
        "unix:path=" + QFile::encodeName(dir.filePath("gone")),
        "unix:abstract=zelpho-nobody-listens-" + QByteArray::number(::getpid()),
        "tcp:host=127.0.0.1,port=1",
        "autolaunch:",
        "unix:",
        "unix:path=",
        "garbage;;;",
        silentAddress,
    };
    for (const QByteArray& address : cases) {
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(busNameHasOwner(address, kEdsRegistryName, 300ms)) << address.constData();
        // The limit holds (a loaded machine may add to it, never seconds).
        EXPECT_LT(t.elapsed(), 1500) << address.constData();
    }

    // Without DBUS_SESSION_BUS_ADDRESS: the runtime folder's bus, where it
    // is a socket, else none.
    ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    EXPECT_EQ(sessionBusAddress(), QByteArray());
    EXPECT_FALSE(edsRunning());
    SilentBus bus(dir.filePath(QStringLiteral("bus")));
    EXPECT_EQ(sessionBusAddress(), "unix:path=" + QFile::encodeName(dir.filePath("bus")));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(edsRunning(200ms));
    EXPECT_LT(t.elapsed(), 1500);
}

TEST(EdsProbe, AsksTheSessionBus)
{
    NEED_EDS();
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus.startsWith("unix:"));
    EXPECT_EQ(sessionBusAddress(), bus);
    EXPECT_TRUE(edsRunning());
    const struct
    {
        QByteArray address;
        QByteArray name;
        bool owned;
    } cases[] = {
        {bus, kEdsRegistryName, true},
        {bus, "org.freedesktop.DBus", true},
        {bus, "org.gnome.evolution.dataserver.AddressBook10", true},
        {bus, "org.gnome.evolution.dataserver.Sources4", false},
        {bus, "org.example.Nobody", false},
        // The first address that answers is the bus.
        {"unix:path=/nonexistent/bus;" + bus, kEdsRegistryName, true},
        {"tcp:host=127.0.0.1,port=1;" + bus, kEdsRegistryName, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(busNameHasOwner(c.address, c.name, 2000ms), c.owned)
            << c.address.constData() << " " << c.name.constData();
    // A path written with escapes as D-Bus allows.
    if (bus.startsWith("unix:path=")) {
        QByteArray path = bus.mid(10);
        path = path.left(path.indexOf(','));
        EXPECT_TRUE(
            busNameHasOwner("unix:path=" + path.toPercentEncoding(), kEdsRegistryName, 2000ms));
    }
}

// Each name field finds its contact; every number with its kind; a value too
// long to be a number is left out.
TEST(EdsSource, FindsByNamesWithEveryNumber)
{
    NEED_EDS();
    PersonalBook book;
    const QByteArray tooLong(101, '1');
    const QByteArray longest = "+49 " + QByteArray(96, '2');
    book.add("FN:Adelheid Quastorf\nN:Quastorf;Adelheid;;;\nTEL;TYPE=WORK,VOICE:+49 30 111\n"
             "TEL;TYPE=CELL:0170 222\nTEL;TYPE=HOME:030 333\nTEL;TYPE=WORK,FAX:030 444\n"
             "TEL:030 555\nTEL;TYPE=HOME:" +
             tooLong + "\nTEL;TYPE=WORK:" + longest);
    book.add("N:Quirinius;Balduin;;;\nTEL;TYPE=CELL:0171 1");
    book.add("FN:Cora Zwiebelhaus\nNICKNAME:Knollchen\nTEL;TYPE=HOME:030 2");
    book.add("FN:Dieter Fassbinderle\nORG:Quastwerke AG;Einkauf\nTEL;TYPE=WORK:030 3");
    book.add("FN:Ernst Nummernlos\nEMAIL:ernst@example.org");

    EdsSource source;
    const struct
    {
        const char* text;
        QStringList want;
    } cases[] = {
        {"Adelheid",
         {"Adelheid Quastorf|+49 30 111|work|eds", "Adelheid Quastorf|0170 222|mobile|eds",
          "Adelheid Quastorf|030 333|home|eds", "Adelheid Quastorf|030 444|other|eds",
          "Adelheid Quastorf|030 555|other|eds",
          "Adelheid Quastorf|" + QString::fromLatin1(longest) + "|work|eds"}},
        {"balduin", {"Balduin Quirinius|0171 1|mobile|eds"}},   // given name, no FN
        {"QUIRIN", {"Balduin Quirinius|0171 1|mobile|eds"}},    // family name
        {"knollch", {"Cora Zwiebelhaus|030 2|home|eds"}},       // nickname
        {"quastwerke", {"Dieter Fassbinderle|030 3|work|eds"}}, // organisation
        {"Zwiebelhaus Cora", {"Cora Zwiebelhaus|030 2|home|eds"}},
        {"Cora Quastorf", {}}, // every word must be found
        {"Nummernlos", {}},    // no number, nothing to dial
        // Quotes, brackets and backslashes are text, not query.
        {"Adelheid\") (exists \"full_name", {}},
        {"\\\" (or", {}},
    };
    for (const auto& c : cases) {
        const Answer a = searchOnce(source, QString::fromUtf8(c.text));
        ASSERT_TRUE(a.answered) << c.text;
        EXPECT_EQ(a.result.error, QString()) << c.text;
        QStringList got = lines(a.result.entries);
        QStringList want = c.want;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << c.text;
    }
}

// GNOME Contacts adds a contact while the client runs: the next keystroke
// finds it, in a book the source had open already.
TEST(EdsSource, ContactAddedMeanwhileIsFoundByTheNextSearch)
{
    NEED_EDS();
    PersonalBook book;
    EdsSource source;
    Answer a = searchOnce(source, QStringLiteral("Friedebert"));
    ASSERT_TRUE(a.answered);
    EXPECT_TRUE(a.result.entries.empty());
    book.add("FN:Friedebert Spät\nTEL;TYPE=CELL:0172 4711");
    a = searchOnce(source, QStringLiteral("Friedeb"));
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(lines(a.result.entries), QStringList({"Friedebert Spät|0172 4711|mobile|eds"}));
    book.add("FN:Friedebert Früh\nTEL;TYPE=HOME:030 4712");
    a = searchOnce(source, QStringLiteral("Friedeb"));
    EXPECT_EQ(a.result.entries.size(), 2u);
}

// Many matches: the best kMaxResults, those whose name starts with the text
// first, and what was left out is said as partial.
TEST(EdsSource, ManyMatchesGiveTheBest)
{
    NEED_EDS();
    PersonalBook book;
    for (int i = 0; i < 120; ++i)
        book.add("FN:Xaver Gruppe " + QByteArray::number(i) + "\nTEL;TYPE=WORK:030 9" +
                 QByteArray::number(i));
    book.add("FN:Gruppenleiterin Yvonne\nTEL;TYPE=WORK:030 8");
    EdsSource source;
    const Answer a = searchOnce(source, QStringLiteral("gruppe"));
    ASSERT_TRUE(a.answered);
    ASSERT_EQ(qsizetype(a.result.entries.size()), EdsSource::kMaxResults);
    EXPECT_TRUE(a.result.partial);
    EXPECT_EQ(a.result.entries.front().name, "Gruppenleiterin Yvonne");

    // The bound of numbers taken from one answer (100,000; lowered here):
    // what is over it is left out, and said.
    EdsSource capped(EdsSource::kTimeLimit, 5);
    const Answer c = searchOnce(capped, QStringLiteral("Xaver Gruppe"));
    ASSERT_TRUE(c.answered);
    EXPECT_EQ(c.result.entries.size(), 5u);
    EXPECT_TRUE(c.result.partial);
    const Answer all = searchOnce(capped, QStringLiteral("Gruppe 119"));
    EXPECT_EQ(all.result.entries.size(), 1u); // under the bound
    EXPECT_FALSE(all.result.partial);
}

TEST(EdsSource, CancelledSearchNeverAnswers)
{
    NEED_EDS();
    EdsSource source;
    bool called = false;
    source.search(QStringLiteral("Adelheid"), [&](const SearchResult&) { called = true; });
    source.cancel();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_FALSE(called);
    // A search started over another: only the last one answers.
    int answers = 0;
    source.search(QStringLiteral("Adel"), [&](const SearchResult&) { answers += 100; });
    const Answer a = searchOnce(source, QStringLiteral("Adelheid"));
    EXPECT_TRUE(a.answered);
    EXPECT_EQ(answers, 0);
}

// A book that does not answer (its processes stopped): the search ends by
// its time limit, says so, and the next one works once the book is back.
TEST(EdsSource, StalledBookEndsByTheTimeLimit)
{
    NEED_EDS();
    EdsSource source(500ms);
    ASSERT_TRUE(searchOnce(source, QStringLiteral("Adelheid")).answered); // the book is open
    signalFactory(SIGSTOP);
    const Answer a = searchOnce(source, QStringLiteral("Adelheid"));
    signalFactory(SIGCONT);
    ASSERT_TRUE(a.answered);
    EXPECT_GE(a.ms, 450);
    EXPECT_LT(a.ms, 3000);
    EXPECT_TRUE(a.result.partial);
    EXPECT_TRUE(a.result.error.contains(u"did not answer within 0.5 s"))
        << a.result.error.toStdString();
    Answer again;
    for (int i = 0; i < 5 && (!again.answered || again.result.entries.empty()); ++i)
        again = searchOnce(source, QStringLiteral("Adelheid"));
    EXPECT_FALSE(again.result.entries.empty()) << again.result.error.toStdString();
}

// The directory as the window and --find make it: the desktop's books are
// searched unless the file turns them off or the session has none.
TEST(EdsSource, DirectoryAddsItWhereRunningAndOn)
{
    NEED_EDS();
    const struct
    {
        bool enabled;
        std::optional<QByteArray> bus;
        bool searched;
    } cases[] = {
        {true, qgetenv("DBUS_SESSION_BUS_ADDRESS"), true},
        {false, qgetenv("DBUS_SESSION_BUS_ADDRESS"), false},
        {true, std::nullopt, false},
        {true, QByteArray("unix:path=/nonexistent/bus"), false},
    };
    for (const auto& c : cases) {
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.bus);
        DirectoryConfig config;
        config.edsEnabled = c.enabled;
        Directory directory;
        QElapsedTimer t;
        t.start();
        addConfiguredSources(directory, config);
        EXPECT_LT(t.elapsed(), 1000);
        EXPECT_EQ(directory.searchesNames(), c.searched) << c.enabled;
        Directory::Update last;
        directory.search(QStringLiteral("Adelheid Quastorf"),
                         [&](const Directory::Update& u) { last = u; });
        t.restart();
        while (!last.finished && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        ASSERT_TRUE(last.finished);
        EXPECT_EQ(last.errors, QStringList());
        EXPECT_EQ(!last.entries.empty(), c.searched) << c.enabled;
    }
}

// Every enabled book, one made while the source lives too; a book turned off
// is not searched.
TEST(EdsSource, SearchesEveryEnabledBook)
{
    NEED_EDS();
    PersonalBook personal;
    personal.add("FN:Gotthilf Eins\nTEL;TYPE=WORK:030 61");
    EdsSource source;
    ASSERT_TRUE(searchOnce(source, QStringLiteral("Gotthilf")).answered);
    OtherBook team("Team");
    team.add("Gotthilf Zwei", "030 62");
    auto found = [&] {
        // The registry tells the source of the new book a moment later.
        Answer a;
        QElapsedTimer t;
        t.start();
        do
            a = searchOnce(source, QStringLiteral("Gotthilf"));
        while (a.result.entries.size() < 2 && t.elapsed() < 5000);
        QStringList names;
        for (const Entry& e : a.result.entries)
            names << e.name;
        names.sort();
        return names;
    };
    EXPECT_EQ(found(), QStringList({"Gotthilf Eins", "Gotthilf Zwei"}));
    team.enable(false);
    QElapsedTimer t;
    t.start();
    QStringList names;
    do
        names = lines(searchOnce(source, QStringLiteral("Gotthilf")).result.entries);
    while (names.size() > 1 && t.elapsed() < 5000);
    EXPECT_EQ(names, QStringList({"Gotthilf Eins|030 61|work|eds"}));
}
