// Finding by name, as a keystroke of the number field asks for it:
//   build/bin/directory_bench
// Completion: every source asked, the answers ranked, through the event
// loop, over 10,000 address-book entries (one file, real-world shaped) and
// 20 recent numbers. Memory: the heap the 10,000 entries hold once read.
// Set-up: what the window does at start when there is no directory file.
// Big books, the window's share: a keystroke's CPU time on the calling
// (the window's) thread over 16,000 cards with 16,000-byte names and over a
// folder of 100,000 .vcf files, both inside the reader's limits.
#include "client/directory/directoryconfig.h"
#include "client/directory/finder.h"
#include "client/directory/recent.h"
#include "client/directory/vcardsource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <time.h>

#include <algorithm>

#include <memory>

using namespace zelpho;
using namespace zelpho::directory;

namespace {

// Resident memory of this process, in bytes.
double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

const char* const kGiven[] = {"Anna", "Jörg",  "Lena", "Peter", "Minh", "Zoë",  "Hans",
                              "Eva",  "Björn", "Ines", "Karl",  "Süha", "Olga", "Paul"};
const char* const kFamily[] = {"Müller", "Schmidt", "Weiß",   "Ng",     "König",
                               "Öztürk", "Fischer", "Wagner", "Becker", "Hoffmann"};

// 5,000 cards of two numbers each, as an address book exports them.
QByteArray addressBook(int cards)
{
    QByteArray out;
    for (int i = 0; i < cards; ++i) {
        const QByteArray given = kGiven[i % 14];
        const QByteArray family = QByteArray(kFamily[(i / 14) % 10]) + QByteArray::number(i);
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + family + ";" + given + ";;;\r\nFN:" + given +
               " " + family + "\r\nTEL;TYPE=WORK,VOICE:+49 30 " + QByteArray::number(100000 + i) +
               "\r\nTEL;TYPE=CELL:0170 " + QByteArray::number(5000000 + i) +
               "\r\nEMAIL;TYPE=INTERNET:" + given + "@example.org\r\nEND:VCARD\r\n";
    }
    return out;
}

struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<RecentNumbers> recent;
    std::unique_ptr<Directory> directory;

    Fixture()
    {
        QFile book(dir.filePath("book.vcf"));
        book.open(QIODevice::WriteOnly);
        book.write(addressBook(5000));
        book.close();
        const SettingsFolders folders = SettingsFolders::inProgramFolder(dir.path());
        recent = std::make_unique<RecentNumbers>(folders, true);
        for (int i = 0; i < 20; ++i)
            recent->add({QStringLiteral("030 %1").arg(1000 + i),
                         {},
                         Kind::Other,
                         QDateTime::currentDateTimeUtc()},
                        nullptr);
        directory = std::make_unique<Directory>();
        directory->addSource(std::make_unique<RecentSource>(*recent), Origin::Recent);
        DirectoryConfig config;
        config.vcardPaths = {QStringLiteral("book.vcf")};
        config.folder = dir.path();
        addConfiguredSources(*directory, config);
        search(QStringLiteral("warm up")); // the first search waits for the reading
    }

    size_t search(const QString& text)
    {
        bool finished = false;
        size_t found = 0;
        directory->search(text, [&](const Directory::Update& u) {
            finished = u.finished;
            found = u.entries.size();
        });
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return found;
    }
};

void BM_KeystrokeCompletion(benchmark::State& state)
{
    static Fixture fixture;
    const QString texts[] = {QStringLiteral("An"),     QStringLiteral("Anna"),
                             QStringLiteral("Anna M"), QStringLiteral("Müller1"),
                             QStringLiteral("030 10"), QStringLiteral("4930 1001")};
    const QString& text = texts[state.range(0)];
    size_t found = 0;
    for (auto _ : state)
        found = fixture.search(text);
    state.SetLabel(text.toStdString());
    state.counters["matches"] = double(found);
}
BENCHMARK(BM_KeystrokeCompletion)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// CPU time of the calling thread, in ms.
double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A directory of address books only, searched as the window searches it.
struct BigBooks
{
    QTemporaryDir dir;
    std::unique_ptr<RecentNumbers> recent;
    std::unique_ptr<Directory> directory;

    void open(const QString& path)
    {
        const SettingsFolders folders = SettingsFolders::inProgramFolder(dir.path());
        recent = std::make_unique<RecentNumbers>(folders, true);
        directory = std::make_unique<Directory>();
        directory->addSource(std::make_unique<RecentSource>(*recent), Origin::Recent);
        DirectoryConfig config;
        config.vcardPaths = {path};
        config.folder = dir.path();
        addConfiguredSources(*directory, config);
        search(QStringLiteral("warm up")); // the first search waits for the reading
    }

    // The window's thread sleeps in the event loop between events, as the
    // window's does: its CPU time is what the keystroke cost it.
    size_t search(const QString& text, double* windowMs = nullptr)
    {
        bool finished = false;
        size_t found = 0;
        QTimer tick; // only to see the deadline-free wait end
        tick.start(100);
        const double before = threadCpuMs();
        directory->search(text, [&](const Directory::Update& u) {
            finished = u.finished;
            found = u.entries.size();
        });
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (windowMs)
            *windowMs = threadCpuMs() - before;
        return found;
    }
};

// Made once per benchmark, removed (with their folders) before the end.
std::vector<std::unique_ptr<BigBooks>>& bigBooks()
{
    static std::vector<std::unique_ptr<BigBooks>> all;
    return all;
}

void runKeystrokes(benchmark::State& state, BigBooks& books)
{
    const QString texts[] = {QStringLiteral("An"), QStringLiteral("Anna M"),
                             QStringLiteral("030 10")};
    const QString& text = texts[state.range(0)];
    double total = 0, worst = 0;
    size_t found = 0;
    for (auto _ : state) {
        double ms = 0;
        found = books.search(text, &ms);
        total += ms;
        worst = std::max(worst, ms);
    }
    state.SetLabel(text.toStdString());
    state.counters["matches"] = double(found);
    state.counters["window_ms"] = total / double(state.iterations());
    state.counters["window_max_ms"] = worst;
}

// 16,000 cards, each a name of 16,000 bytes (a long tail of words with
// umlauts after "Given Family") and two numbers: 256 MB.
void BM_KeystrokeOn16000LongNames(benchmark::State& state)
{
    static BigBooks* books = [] {
        BigBooks* b = bigBooks().emplace_back(std::make_unique<BigBooks>()).get();
        QFile file(b->dir.filePath("long.vcf"));
        file.open(QIODevice::WriteOnly);
        QByteArray tail;
        while (tail.size() < 16000)
            tail += " Straße Müller Anna Märchen";
        for (int i = 0; i < 16000; ++i) {
            const QByteArray given = kGiven[i % 14];
            const QByteArray family = QByteArray(kFamily[(i / 14) % 10]) + QByteArray::number(i);
            const QByteArray name = (given + " " + family + tail).left(16000);
            file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nTEL;TYPE=WORK:+49 30 " +
                       QByteArray::number(100000 + i) + "\r\nTEL;TYPE=CELL:0170 " +
                       QByteArray::number(5000000 + i) + "\r\nEND:VCARD\r\n");
        }
        file.close();
        b->open(QStringLiteral("long.vcf"));
        return b;
    }();
    runKeystrokes(state, *books);
}
BENCHMARK(BM_KeystrokeOn16000LongNames)
    ->DenseRange(0, 2)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// A folder of 100,000 .vcf files, one card each.
void BM_KeystrokeOn100000Files(benchmark::State& state)
{
    static BigBooks* books = [] {
        BigBooks* b = bigBooks().emplace_back(std::make_unique<BigBooks>()).get();
        QDir().mkpath(b->dir.filePath("cards"));
        for (int i = 0; i < 100000; ++i) {
            const QByteArray given = kGiven[i % 14];
            const QByteArray family = QByteArray(kFamily[(i / 14) % 10]) + QByteArray::number(i);
            QFile file(b->dir.filePath(QStringLiteral("cards/%1.vcf").arg(i)));
            file.open(QIODevice::WriteOnly);
            file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + given + " " + family +
                       "\r\nTEL;TYPE=WORK:+49 30 " + QByteArray::number(100000 + i) +
                       "\r\nEND:VCARD\r\n");
        }
        b->open(QStringLiteral("cards"));
        return b;
    }();
    runKeystrokes(state, *books);
}
BENCHMARK(BM_KeystrokeOn100000Files)
    ->DenseRange(0, 2)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

#ifdef __GLIBC__
// The heap (glibc's count over every arena) before and after the reading.
void BM_MemoryOf10000Entries(benchmark::State& state)
{
    QTemporaryDir dir;
    QFile book(dir.filePath("book.vcf"));
    book.open(QIODevice::WriteOnly);
    book.write(addressBook(5000));
    book.close();
    double bytes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        const double rssBefore = residentBytes();
        auto source = std::make_unique<VCardSource>(QStringList{book.fileName()}, QString());
        while (!source->ready())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        malloc_trim(0);
        // The reading thread's arena is counted too: the entries stay where
        // it made them.
        bytes = double(mallinfo2().uordblks - before);
        state.counters["rss_MB"] = (residentBytes() - rssBefore) / (1024 * 1024);
        state.counters["entries"] = double(source->size());
    }
    state.counters["heap_MB"] = bytes / (1024 * 1024);
}
BENCHMARK(BM_MemoryOf10000Entries)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

// The window's start without a directory file: the file looked for, the
// recent numbers looked for, an empty directory made.
void BM_SetUpWithoutDirectory(benchmark::State& state)
{
    QTemporaryDir dir;
    const SettingsFolders folders = SettingsFolders::inProgramFolder(dir.path());
    for (auto _ : state) {
        const DirectoryConfig config = readDirectoryConfig(folders);
        RecentNumbers recent(folders, config.keepRecent);
        recent.load();
        Directory directory;
        directory.addSource(std::make_unique<RecentSource>(recent), Origin::Recent);
        addConfiguredSources(directory, config);
        benchmark::DoNotOptimize(directory.searchesNames());
    }
}
BENCHMARK(BM_SetUpWithoutDirectory)->Unit(benchmark::kMicrosecond);

// One number from several sources merged, compared as dialled: what five
// sources may bring (100 matches each, half of their numbers listed by two
// sources in another form), every number put through the dialling rules
// with a routing table of state.range(0) rows (the office in Berlin's rules
// at the end).
struct MergeCase
{
    Settings settings;
    std::vector<Entry> bySource[5];

    explicit MergeCase(int tableRows)
    {
        settings.pub_Ortsvorwahl = "030";
        settings.pub_AKZ = "0";
        settings.pub_AKZgehend1 = "0";
        for (int i = 0; i < tableRows; ++i)
            settings.pub_LCRtabelle += QStringLiteral("0%1=0101%1\r").arg(100000 + i);
        settings.pub_LCRtabelle += "+49=0\r0049=0\r030=\r";
        const Origin origins[] = {Origin::Ldap, Origin::VCard, Origin::CardDav, Origin::Eds,
                                  Origin::Recent};
        for (int s = 0; s < 5; ++s)
            for (int i = 0; i < 100; ++i) {
                const int n = s * 50 + i; // the next source lists half of them again
                const QString number =
                    s % 2 ? QStringLiteral("030 1234 %1").arg(n, 3, 10, QChar(u'0'))
                          : QStringLiteral("+49 30 1234-%1").arg(n, 3, 10, QChar(u'0'));
                bySource[s].push_back({s == 4 ? QString() : QStringLiteral("Anna Person %1").arg(n),
                                       number, Kind::Work, origins[s]});
            }
    }
    Directory::NumberKey key() const
    {
        return [this](const QString& number) { return dialledNumberKey(number, settings); };
    }
};

// The first search's cost: every number through the rules, all 500 ranked
// at once (a source's answer brings at most a fifth of it).
void BM_MergeAsDialled(benchmark::State& state)
{
    const MergeCase c(int(state.range(0)));
    std::vector<Entry> all;
    for (const auto& entries : c.bySource)
        all.insert(all.end(), entries.begin(), entries.end());
    // -1: the digits compared, no rules.
    const Directory::NumberKey key = state.range(0) < 0 ? Directory::NumberKey() : c.key();
    for (auto _ : state)
        benchmark::DoNotOptimize(Directory::rank(QStringLiteral("anna"), all, 20, key));
    state.SetLabel(QStringLiteral("%1 entries").arg(all.size()).toStdString());
}
BENCHMARK(BM_MergeAsDialled)->Arg(-1)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A source that answers with the same entries at once, through the event loop.
class FixedSource : public QObject, public Source
{
public:
    explicit FixedSource(std::vector<Entry> entries) : m_entries(std::move(entries)) {}
    void search(const QString&, Done done) override
    {
        const quint64 generation = ++m_generation;
        QTimer::singleShot(0, this, [this, generation, done] {
            if (generation == m_generation)
                done(SearchResult{m_entries, {}, false});
        });
    }
    void cancel() override { ++m_generation; }

private:
    std::vector<Entry> m_entries;
    quint64 m_generation = 0;
};

// Typing on: the same numbers come again, their keys are kept; a search of
// the five sources, answer by answer, to the finished list.
void BM_MergeAsDialledTypingOn(benchmark::State& state)
{
    const MergeCase c(int(state.range(0)));
    Directory directory;
    directory.setNumberKey(c.key());
    for (int s = 0; s < 5; ++s)
        directory.addSource(std::make_unique<FixedSource>(c.bySource[s]),
                            c.bySource[s].front().origin);
    auto search = [&] {
        bool finished = false;
        directory.search(QStringLiteral("anna"),
                         [&](const Directory::Update& u) { finished = u.finished; });
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    search(); // the first keystroke makes the keys
    for (auto _ : state)
        search();
}
BENCHMARK(BM_MergeAsDialledTypingOn)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

// The first keystroke of a new directory, no key made yet: its five answers
// and the longest of them in CPU time of the window's thread (the keys of an
// answer stop at a budget; a table of 100,000 rows is the settings file's
// most).
void BM_MergeAsDialledFirstKeystroke(benchmark::State& state)
{
    const MergeCase c(int(state.range(0)));
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Directory directory;
        directory.setNumberKey(c.key());
        for (int s = 0; s < 5; ++s)
            directory.addSource(std::make_unique<FixedSource>(c.bySource[s]),
                                c.bySource[s].front().origin);
        state.ResumeTiming();
        bool finished = false;
        double since = threadCpuMs();
        directory.search(QStringLiteral("anna"), [&](const Directory::Update& u) {
            const double now = threadCpuMs();
            longest = std::max(longest, now - since);
            since = now;
            finished = u.finished;
        });
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["longest_answer_ms"] = longest;
}
BENCHMARK(BM_MergeAsDialledFirstKeystroke)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bigBooks().clear();
    return 0;
}
