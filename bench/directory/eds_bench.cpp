// GNOME's address books, as a keystroke of the number field asks them:
//   sh bench/directory/eds_bench.sh build/bin/eds_bench
// (the script starts a real Evolution Data Server on a private session bus and
// puts 10,000 contacts into its "Personal" book first; run alone, this says
// so and measures nothing).
// Keystroke: the directory as the window makes it (recent numbers and the
// desktop's books from its module), one search from the key to the last
// answer. window_ms is the CPU time the window's thread spent on it (it
// sleeps in the event loop meanwhile, as the window's does): the query runs
// in EDS's own processes, the contacts are turned into entries on the
// source's own thread. Real time is what the user waits for the list.
// Set-up: what the window's start adds where EDS runs: the look at the bus
// and the source made (the module is loaded by the first, before the timing).
#include "client/directory/directoryconfig.h"
#include "client/directory/edsprobe.h"
#include "client/directory/finder.h"
#include "client/directory/recent.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace zelpho;
using namespace zelpho::directory;

namespace {

double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Window
{
    QTemporaryDir dir;
    std::unique_ptr<RecentNumbers> recent;
    std::unique_ptr<Directory> directory;

    Window()
    {
        const SettingsFolders folders = SettingsFolders::inProgramFolder(dir.path());
        recent = std::make_unique<RecentNumbers>(folders, true);
        directory = std::make_unique<Directory>();
        directory->addSource(std::make_unique<RecentSource>(*recent), Origin::Recent);
        addConfiguredSources(*directory, DirectoryConfig{});
        search(QStringLiteral("warm up")); // the books opened
    }

    size_t search(const QString& text, double* windowMs = nullptr, QStringList* errors = nullptr)
    {
        Directory::Update last;
        const double before = threadCpuMs();
        directory->search(
            text, [&](const Directory::Update& u) { last = u; }, 20);
        while (!last.finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (windowMs)
            *windowMs = threadCpuMs() - before;
        if (errors)
            *errors = last.errors;
        return last.entries.size();
    }
};

Window& window()
{
    static Window w;
    return w;
}

void BM_EdsKeystroke(benchmark::State& state)
{
    // Every contact (10,000, 20,000 numbers), all of a family name, a hundred
    // and eleven, one, none.
    const QString texts[] = {QStringLiteral("Pe"), QStringLiteral("Müller"),
                             QStringLiteral("Person 12"), QStringLiteral("Person 9876"),
                             QStringLiteral("Xaver")};
    const QString& text = texts[state.range(0)];
    Window& w = window();
    double total = 0, worst = 0;
    size_t found = 0;
    QStringList errors;
    for (auto _ : state) {
        double ms = 0;
        found = w.search(text, &ms, &errors);
        total += ms;
        worst = std::max(worst, ms);
    }
    if (!errors.isEmpty())
        state.SkipWithError(errors.join(u';').toStdString().c_str());
    state.SetLabel(text.toStdString());
    state.counters["listed"] = double(found);
    state.counters["window_ms"] = total / double(state.iterations());
    state.counters["window_max_ms"] = worst;
}
BENCHMARK(BM_EdsKeystroke)->DenseRange(0, 4)->Iterations(20)->Unit(benchmark::kMillisecond);

// The look at the session bus alone.
void BM_EdsProbe(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(edsRunning());
}
BENCHMARK(BM_EdsProbe)->Unit(benchmark::kMicrosecond);

// The window's start where EDS runs, without a directory file.
void BM_EdsSetUp(benchmark::State& state)
{
    window(); // the module loaded once, as a process does
    for (auto _ : state) {
        Directory directory;
        addConfiguredSources(directory, DirectoryConfig{});
        benchmark::DoNotOptimize(directory.searchesNames());
    }
}
BENCHMARK(BM_EdsSetUp)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!edsRunning()) {
        std::fprintf(stderr, "eds_bench: no Evolution Data Server on the session bus; run it "
                             "through bench/directory/eds_bench.sh\n");
        return 1;
    }
    // The first start's share, once: the look, the module and its libraries
    // loaded, the source made.
    {
        const double before = threadCpuMs();
        timespec t0{}, t1{};
        ::clock_gettime(CLOCK_MONOTONIC, &t0);
        Directory directory;
        addConfiguredSources(directory, DirectoryConfig{});
        ::clock_gettime(CLOCK_MONOTONIC, &t1);
        std::printf("first set-up (module loaded): %.1f ms real, %.1f ms CPU\n",
                    double(t1.tv_sec - t0.tv_sec) * 1e3 + double(t1.tv_nsec - t0.tv_nsec) / 1e6,
                    threadCpuMs() - before);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
