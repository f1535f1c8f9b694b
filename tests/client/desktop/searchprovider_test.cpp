// The desktop's search answers: ids, captions and the offers' order, and how
// a question is answered in time while a slow source adds its matches to the
// next one. The sources are stand-ins that answer after a set time; the
// provider on the bus is tested end to end in e2e_search_provider.
#include "client/desktop/searchprovider.h"
#include "client/desktop/searchservice.h"
#include "client/remote/channel.h"
#include "tests/support/coreapplication.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zelpho;
using namespace zelpho::desktop;
using directory::Entry;
using directory::Kind;
using directory::Origin;

[[maybe_unused]] auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new zelpho::testing::WithApplication);

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Answers each search after `delayMs` with the entries whose name holds the
// text's first word (folded as the sources fold), as a real source would.
class DelayedSource : public QObject, public directory::Source
{
public:
    DelayedSource(std::vector<Entry> entries, int delayMs)
        : m_entries(std::move(entries)), m_delayMs(delayMs)
    {
        m_timer.setSingleShot(true);
    }
    void search(const QString& text, Done done) override
    {
        ++asked;
        m_timer.disconnect();
        const QString word = text.split(u' ').value(0).toLower();
        connect(&m_timer, &QTimer::timeout, this, [this, word, done] {
            directory::SearchResult r;
            for (const Entry& e : m_entries)
                if (e.name.toLower().contains(word))
                    r.entries.push_back(e);
            done(r);
        });
        m_timer.start(m_delayMs);
    }
    void cancel() override
    {
        m_timer.stop();
        m_timer.disconnect();
    }
    int asked = 0;

private:
    std::vector<Entry> m_entries;
    int m_delayMs;
    QTimer m_timer;
};

struct Answer
{
    std::vector<SearchOffer> offers;
    qint64 ms = -1;
};

Answer ask(SearchAnswers& answers, const QString& text)
{
    Answer a;
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    bool called = false;
    answers.ask(text, [&](const std::vector<SearchOffer>& offers) {
        a.offers = offers;
        a.ms = timer.elapsed();
        called = true;
        loop.quit();
    });
    EXPECT_FALSE(called) << "answered from within ask()";
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (!called)
        loop.exec();
    return a;
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QStringList names(const std::vector<SearchOffer>& offers)
{
    QStringList out;
    for (const SearchOffer& o : offers)
        out << o.name;
    return out;
}

const Entry kAnnaWork{u8("Anna Müller"), u8("+49 30 1234-56"), Kind::Work, Origin::VCard};
const Entry kAnnaMaier{u8("Anna Maier"), u8("+49 40 555"), Kind::Mobile, Origin::Ldap};

} // namespace

TEST(SearchOffers, IdsCarryWhatActivatingNeeds)
{
    const struct
    {
        Entry entry;
        const char* name;
        const char* description;
    } cases[] = {
        {kAnnaWork, "Anna Müller", "+49 30 1234-56 · work"},
        {{u8("Jörg: Schön"), u8("+49 89 5550-2 ext. 12"), Kind::Home, Origin::CardDav},
         "Jörg: Schön",
         "+49 89 5550-2 ext. 12 · home"},
        // A recent number without a name: the number is the name.
        {{{}, u8("030 1234"), Kind::Other, Origin::Recent}, "030 1234", "other"},
        // A control character that would move or hide text becomes a blank.
        {{u8("Evil\x1b]0;x"), u8("0301"), Kind::Mobile, Origin::Ldap},
         "Evil ]0;x",
         "0301 · mobile"},
    };
    for (const auto& c : cases) {
        const std::vector<SearchOffer> offers = offersFor(u8("zz"), {c.entry}, false);
        ASSERT_EQ(offers.size(), 1u) << c.name;
        EXPECT_EQ(offers[0].name, u8(c.name));
        EXPECT_EQ(offers[0].description, u8(c.description));
        EXPECT_EQ(offers[0].number, c.entry.number);
        // Only the id comes back from the desktop: it alone gives the same offer.
        const std::optional<SearchOffer> back = offerFromId(offers[0].id, false);
        ASSERT_TRUE(back) << offers[0].id.toStdString();
        EXPECT_EQ(*back, offers[0]);
    }
}

// A name of 16,000 characters (an address book may hold one) is shown, and
// carried in its id, up to the length the order looks at.
TEST(SearchOffers, LongNamesAreCut)
{
    const Entry longName{QString(16000, u'a'), u8("030 1"), Kind::Work, Origin::VCard};
    const std::vector<SearchOffer> offers = offersFor(u8("aa"), {longName}, true);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].name, QString(directory::Directory::kRankedNameLength, u'a'));
    EXPECT_LT(offers[0].id.size(), 600);
    EXPECT_EQ(offerFromId(offers[0].id, true)->name, offers[0].name);
}

TEST(SearchOffers, TypedNumbersComeFirstInTheSettingsLanguage)
{
    const struct
    {
        const char* text;
        bool english;
        const char* first; // "": no offer to dial what was typed
    } cases[] = {
        {"030 1234", false, "030 1234 wählen"},
        {"030 1234", true, "Dial 030 1234"},
        {"0301234", false, "0301234 wählen"},
        {"+49 (30) 1234-56", true, "Dial +49 (30) 1234-56"},
        {"  0301234  ", true, "Dial 0301234"},
        {"anna", true, ""},
        {"030 12##", true, ""}, // never reaches the line
        {"0 30 x", true, ""},
    };
    for (const auto& c : cases) {
        const std::vector<SearchOffer> offers = offersFor(u8(c.text), {kAnnaWork}, c.english);
        const bool typed = *c.first != '\0';
        ASSERT_EQ(offers.size(), typed ? 2u : 1u) << c.text;
        EXPECT_EQ(offers[0].typed, typed) << c.text;
        if (typed) {
            EXPECT_EQ(offers[0].name, u8(c.first));
            EXPECT_EQ(offers[0].number, QString::fromUtf8(c.text).trimmed());
            EXPECT_EQ(offerFromId(offers[0].id, c.english)->name, u8(c.first));
        }
        EXPECT_EQ(offers.back().name, kAnnaWork.name) << c.text;
    }
    // The typed number dialled before without a name is not offered twice;
    // with a name, or another number, it is.
    const Entry recent{QString(), u8("030 1234"), Kind::Other, Origin::Recent};
    EXPECT_EQ(offersFor(u8("0301234"), {recent}, true).size(), 1u);
    EXPECT_EQ(
        offersFor(u8("0301234"), {{u8("Anna"), u8("030 1234"), Kind::Work, Origin::Recent}}, true)
            .size(),
        2u);
    EXPECT_EQ(offersFor(u8("030123"), {recent}, true).size(), 2u);
}

TEST(SearchOffers, IdsNeverGivenOutAreRefused)
{
    for (const char* id :
         {"", "dial:", "dial:anna", "dial:030%20%23%231", "dial:0 30", "entry:", "entry:030:work",
          "entry:030:boss:Anna", "entry::work:Anna", "entry:030%1:work:Anna", "entry:0%0A30:work:A",
          "entry:030:work:Anna:x", "other:030", "entry:030 1:work:Anna"}) {
        EXPECT_FALSE(offerFromId(u8(id), true)) << id;
    }
    // Numbers that must never reach the line are not offered either.
    EXPECT_TRUE(
        offersFor(u8("zz"), {{u8("X"), u8("030##1"), Kind::Work, Origin::VCard}}, true).empty());
}

TEST(SearchText, TheDesktopsWordsAsOneText)
{
    EXPECT_EQ(searchText({"030", "1234"}), u8("030 1234"));
    EXPECT_EQ(searchText({" anna ", "", "mü"}), u8("anna mü"));
    EXPECT_EQ(searchText({}), QString());
}

// A slow source never holds an answer past the bound; what it gives later
// joins the next question's answer when it matches that question, in the
// directory's order.
TEST(SearchAnswers, ASlowSourceAddsToTheNextQuestion)
{
    auto directory = std::make_unique<directory::Directory>();
    auto fast = std::make_unique<DelayedSource>(std::vector<Entry>{kAnnaWork}, 5);
    auto slow = std::make_unique<DelayedSource>(std::vector<Entry>{kAnnaMaier}, 400);
    DelayedSource* slowSource = slow.get();
    directory->addSource(std::move(fast), Origin::VCard);
    directory->addSource(std::move(slow), Origin::Ldap);
    SearchAnswers answers(std::move(directory), true, std::chrono::milliseconds(100));

    Answer first = ask(answers, u8("anna"));
    EXPECT_EQ(names(first.offers), QStringList{u8("Anna Müller")});
    EXPECT_GE(first.ms, 90);
    EXPECT_LT(first.ms, 300) << "waited for the slow source";

    wait(500); // the slow source has answered "anna" meanwhile
    Answer next = ask(answers, u8("anna m"));
    EXPECT_LT(next.ms, 300);
    // In the directory's order: the user's own book before the office directory.
    EXPECT_EQ(names(next.offers), (QStringList{u8("Anna Müller"), u8("Anna Maier")}))
        << "the late answer joins the next question";
    EXPECT_EQ(slowSource->asked, 2) << "and the slow source is asked again";

    // What came late and does not match the new text stays out.
    wait(500);
    Answer other = ask(answers, u8("mül"));
    EXPECT_EQ(names(other.offers), QStringList{u8("Anna Müller")});
}

// Every source answered: no waiting for the bound.
TEST(SearchAnswers, FastSourcesAnswerAtOnce)
{
    auto directory = std::make_unique<directory::Directory>();
    directory->addSource(std::make_unique<DelayedSource>(std::vector<Entry>{kAnnaWork}, 1),
                         Origin::VCard);
    SearchAnswers answers(std::move(directory), false, std::chrono::milliseconds(2000));
    const Answer a = ask(answers, u8("030 12"));
    EXPECT_LT(a.ms, 1000);
    EXPECT_EQ(names(a.offers), QStringList{u8("030 12 wählen")});
    // One character asks nothing and answers empty, through the event loop.
    const Answer one = ask(answers, u8("a"));
    EXPECT_TRUE(one.offers.empty());
    EXPECT_GE(one.ms, 0);
}

// A new question while one waits: the waiting one is answered at once with
// what it has, the new one in its turn.
TEST(SearchAnswers, AQuestionThatWaitsIsAnsweredByTheNext)
{
    auto directory = std::make_unique<directory::Directory>();
    directory->addSource(std::make_unique<DelayedSource>(std::vector<Entry>{kAnnaMaier}, 300),
                         Origin::Ldap);
    SearchAnswers answers(std::move(directory), true, std::chrono::milliseconds(1000));
    int firstCalls = 0;
    std::vector<SearchOffer> firstOffers{SearchOffer{}};
    answers.ask(u8("ann"), [&](const std::vector<SearchOffer>& offers) {
        ++firstCalls;
        firstOffers = offers;
    });
    const Answer second = ask(answers, u8("anna"));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_TRUE(firstOffers.empty());
    EXPECT_EQ(names(second.offers), QStringList{u8("Anna Maier")});
}

namespace {

// A stand-in for the running client on the channel, answering as a client
// that reads names does ("taken", then sent) or as one from before them,
// which refuses a line with a name the way it refuses any line it cannot
// read: at once, with status 2, nothing sent. Each line it got is kept.
class ChannelClient
{
public:
    ChannelClient(const remote::ChannelPaths& paths, bool readsNames) : m_readsNames(readsNames)
    {
        bool elsewhere = false;
        m_lock = remote::takeClientLock(paths, &elsewhere, nullptr);
        m_listen = remote::listenOnChannel(paths, nullptr);
        m_thread = std::thread([this] { serve(); });
    }
    ~ChannelClient()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
        ::close(m_lock);
    }
    bool listening() const { return m_lock >= 0 && m_listen >= 0; }
    QList<QByteArray> lines()
    {
        QMutexLocker hold(&m_mutex);
        return m_lines;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            QByteArray line;
            char c = 0;
            for (int i = 0; i < 20000 && !line.endsWith('\n'); ++i) {
                pollfd in{fd, POLLIN, 0};
                if (::poll(&in, 1, 100) == 1 && ::recv(fd, &c, 1, 0) == 1)
                    line += c;
            }
            {
                QMutexLocker hold(&m_mutex);
                m_lines << line.trimmed();
            }
            const QByteArray answer = !m_readsNames && line.contains(" name=")
                                          ? "2 the text to dial is not well-formed\n"
                                          : "zelpho1 taken\n0 \n";
            (void)!::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            ::close(fd);
        }
    }
    bool m_readsNames;
    int m_lock = -1;
    int m_listen = -1;
    std::atomic<bool> m_stop = false;
    QMutex m_mutex;
    QList<QByteArray> m_lines;
    std::thread m_thread;
};

} // namespace

// A result's name goes with its number; a client from before names refuses
// that and sends nothing, so the number goes again alone, and is dialled once.
TEST(SearchDial, TheNameGoesWithTheNumberAndAloneToAClientFromBefore)
{
    for (const bool readsNames : {true, false}) {
        QTemporaryDir dir;
        ASSERT_TRUE(QFile::setPermissions(dir.path(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        const std::optional<remote::ChannelPaths> paths = remote::channelPathsForThisUser(nullptr);
        ASSERT_TRUE(paths);
        ChannelClient client(*paths, readsNames);
        ASSERT_TRUE(client.listening());
        SearchService service(SettingsFolders::inProgramFolder(dir.path()), false,
                              "/nonexistent/zelpho", std::chrono::milliseconds(60000));
        service.dial(u8("+49 30 1234-56"), u8("Anna Müller"));
        const qsizetype expected = readsNames ? 1 : 2;
        QElapsedTimer waited;
        waited.start();
        while (client.lines().size() < expected && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        wait(300); // nothing more comes
        const QList<QByteArray> lines = client.lines();
        ASSERT_EQ(lines.size(), expected) << "reads names: " << readsNames;
        EXPECT_TRUE(
            lines[0].startsWith("zelpho1 dial %2B49%2030%201234-56 name=Anna%20M%C3%BCller until="))
            << lines[0].toStdString();
        if (!readsNames) {
            EXPECT_TRUE(lines[1].startsWith("zelpho1 dial %2B49%2030%201234-56 until="))
                << lines[1].toStdString();
        }
    }
    qunsetenv("XDG_RUNTIME_DIR");
}
