// The clipboard watcher on its own: a fake clipboard, a fake window and a
// clock the test sets. No window is built.
#include "client/call/clipboardcommand.h"
#include "client/clipboard/clipboardwatcher.h"
#include "coreapplication.h"
#include "fakeclipboard.h"
#include "qtprint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace zelpho;
using namespace std::chrono_literals;

namespace {

// Timers and sources that answer later need an application object.
[[maybe_unused]] ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new zelpho::testing::WithApplication);

// The window as the watcher sees it: records what it was asked to run.
struct FakeWindow : CommandTarget
{
    struct Run
    {
        Action action;
        QString number;
    };
    std::vector<Run> runs;
    std::map<Action, bool> disabled;
    std::function<void()> whileAsked; // runs inside canRun
    std::function<void()> whileRunning;

    bool canRun(Action action) const override
    {
        if (whileAsked)
            whileAsked();
        return !disabled.count(action) || !disabled.at(action);
    }
    void run(Action action, const QString& number) override
    {
        runs.push_back({action, number});
        if (whileRunning)
            whileRunning();
    }
};

struct Watch
{
    FakeClipboard clipboard;
    FakeWindow window;
    std::chrono::steady_clock::time_point now{}; // the test's clock
    ClipboardWatcher watcher{clipboard, window, 1500ms, nullptr, [this] { return now; }};

    explicit Watch(bool countsCopies = false)
    {
        clipboard.countsCopies = countsCopies;
        watcher.start();
    }
    void tick() { watcher.Popocatepetel_Action(); }
};

} // namespace

TEST(ClipboardWatcher, CommandIsTakenAtOnceAndOnlyOnce)
{
    // What the command leaves on the clipboard is no command and, but for a
    // bare marker, not empty: a clipboard manager that refuses an empty
    // clipboard has nothing to put back.
    const struct
    {
        const char* name;
        const char* text;
        Action action;
        const char* number;
        const char* left;
    } cases[] = {
        {"dial", ":%030 123-4567", Action::Dial, "030 123-4567", "030 123-4567"},
        {"dial, text before the marker", "Meier GmbH\n:%(030) 1234567\n", Action::Dial,
         "(030) 1234567\n", "(030) 1234567"},
        {"dial, number beginning with t", ":%Tel. 030 1234567", Action::Dial, "Tel. 030 1234567",
         "Tel. 030 1234567"},
        {"dial, number beginning with a", ":%a 0301234567", Action::Dial, "a 0301234567",
         "a 0301234567"},
        {"dial, a second marker in the number", ":%123 :%t", Action::Dial, "123 :%t", "123 t"},
        {"dial, markers that join when one is taken out", ":%1::%%t", Action::Dial, "1::%%t", "1t"},
        {"dial, nothing after the marker", "Notiz:%  ", Action::Dial, "  ", ""},
        {"hang up", ":%t", Action::HangUp, "", "t"},
        {"hang up, upper case, line break", "xyz :%T\r\n", Action::HangUp, "", "xyz T"},
        {"answer", ":%a", Action::Answer, "", "a"},
        {"answer, upper case", ":%A ", Action::Answer, "", "A"},
    };
    for (bool counts : {false, true}) {
        for (const auto& c : cases) {
            const std::string name = std::string(c.name) + (counts ? ", copies counted" : "");
            Watch w(counts);
            w.clipboard.copy(QString::fromUtf8(c.text));
            // Taken inside the change report, before any tick.
            ASSERT_EQ(w.window.runs.size(), 1u) << name;
            EXPECT_EQ(w.window.runs[0].action, c.action) << name;
            EXPECT_EQ(w.window.runs[0].number, QString::fromUtf8(c.number)) << name;
            EXPECT_EQ(w.clipboard.text(), QString::fromUtf8(c.left)) << name;
            EXPECT_FALSE(parseClipboardCommand(w.clipboard.text())) << name;
            // Nothing more at the next ticks.
            for (int i = 0; i < 3; ++i) {
                w.now += 1500ms;
                w.tick();
            }
            EXPECT_EQ(w.window.runs.size(), 1u) << name;
            EXPECT_EQ(w.clipboard.writes(), 1) << name;
        }
    }
}

TEST(ClipboardWatcher, TextWithoutCommandIsLeftAlone)
{
    for (const char* text : {"", "030 1234567", ": %t", "%:a"}) {
        Watch w;
        const bool picture = *text == '\0';
        if (picture)
            w.clipboard.copyPicture();
        else
            w.clipboard.copy(QString::fromUtf8(text));
        w.tick();
        w.tick();
        EXPECT_TRUE(w.window.runs.empty()) << text;
        EXPECT_EQ(w.clipboard.writes(), 0) << text;
        EXPECT_EQ(w.clipboard.hasText(), !picture) << text;
        EXPECT_EQ(w.clipboard.text(), QString::fromUtf8(text)) << text;
    }
}

TEST(ClipboardWatcher, CommandForADisabledButtonStaysForALaterLook)
{
    Watch w;
    w.window.disabled[Action::Dial] = true;
    w.clipboard.copy(":%0301234567");
    w.tick();
    EXPECT_TRUE(w.window.runs.empty());
    EXPECT_EQ(w.clipboard.text(), QString(":%0301234567"));
    EXPECT_EQ(w.clipboard.writes(), 0);

    // Another button is free meanwhile.
    w.clipboard.copy(":%t");
    ASSERT_EQ(w.window.runs.size(), 1u);
    EXPECT_EQ(w.window.runs[0].action, Action::HangUp);

    w.clipboard.copy(":%0301234567");
    w.now += 1000ms;
    w.window.disabled[Action::Dial] = false;
    w.tick();
    ASSERT_EQ(w.window.runs.size(), 2u);
    EXPECT_EQ(w.window.runs[1].action, Action::Dial);
    EXPECT_EQ(w.window.runs[1].number, QString("0301234567"));
    EXPECT_EQ(w.clipboard.text(), QString("0301234567"));
}

TEST(ClipboardWatcher, TextCopiedWhileLookingIsNotEmptied)
{
    // Another program writes between the watcher's read and its emptying:
    // that text stays, the command that was read still runs.
    Watch w;
    w.window.whileAsked = [&] {
        w.window.whileAsked = nullptr;
        w.clipboard.copy("Notiz");
    };
    w.clipboard.copy(":%t");
    ASSERT_EQ(w.window.runs.size(), 1u);
    EXPECT_EQ(w.window.runs[0].action, Action::HangUp);
    EXPECT_EQ(w.clipboard.text(), QString("Notiz"));
    EXPECT_EQ(w.clipboard.writes(), 0);
}

TEST(ClipboardWatcher, CommandArrivingWhileAnActionRunsWaitsForTheNextLook)
{
    // An action's message box lets change reports and ticks through.
    Watch w;
    w.window.whileRunning = [&] {
        w.window.whileRunning = nullptr;
        w.clipboard.copy(":%a");
        w.tick();
    };
    w.clipboard.copy(":%t");
    ASSERT_EQ(w.window.runs.size(), 1u);
    EXPECT_EQ(w.clipboard.text(), QString(":%a"));
    w.tick();
    ASSERT_EQ(w.window.runs.size(), 2u);
    EXPECT_EQ(w.window.runs[1].action, Action::Answer);
    EXPECT_EQ(w.clipboard.text(), QString("a"));
}

// Copies by programs and by clipboard managers, on the test's clock, with the
// watcher's timer ticking every 1500 ms in between: every new copy of a
// command runs once, the same command copied again included; a copy that a
// manager takes over to keep it runs nothing. Each case runs on a clipboard
// that counts copies and names a manager's (X11 with XFixes), on one that
// does neither but reports changes, and, where marked, on one that reports
// nothing (only the ticks find a copy).
TEST(ClipboardWatcher, EveryNewCopyRunsOnceAndNoManagersCopy)
{
    enum Who {
        Program,
        Manager,
        Anonymous,  // a manager that does not name itself
        KeptAtOnce, // a program's copy the manager took over before the watcher looked
        Picture
    };
    struct Step
    {
        int atMs;
        const char* text;
        Who who = Program;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<const char*> runs; // the numbers dialled, "t" for a hang-up
        bool quietToo;                 // also on a clipboard that reports nothing
        bool countedOnly = false;      // only where a manager's copy is named
    } cases[] = {
        {"A, A again 3 s later, B, A",
         {{0, ":%0301111"}, {3000, ":%0301111"}, {6000, ":%0302222"}, {9000, ":%0301111"}},
         {"0301111", "0301111", "0302222", "0301111"},
         true},
        {"A again 1.2 s after it was taken",
         {{0, ":%0301111"}, {1200, ":%0301111"}},
         {"0301111", "0301111"},
         false},
        {"A again within a second of the last one counts once (the put-back window)",
         {{0, ":%0301111"}, {2000, ":%0301111"}, {2500, ":%0301111"}},
         {"0301111", "0301111"},
         false},
        {"hang up twice, answer, hang up",
         {{0, ":%t"}, {3000, ":%t"}, {6000, ":%a"}, {9000, ":%t"}},
         {"t", "t", "a", "t"},
         true},
        {"a manager that names itself keeps the copy 50 ms later",
         {{0, ":%0301111"}, {50, ":%0301111", Manager}},
         {"0301111"},
         false},
        {"a manager that names itself offers it again 10 s later",
         {{0, ":%0301111"}, {50, ":%0301111", Manager}, {10000, ":%0301111", Manager}},
         {"0301111"},
         false,
         true},
        {"a manager that does not name itself keeps the copy 50 ms later",
         {{0, ":%0301111"}, {50, ":%0301111", Anonymous}},
         {"0301111"},
         false},
        {"a manager keeps every copy: A, A again, B, A",
         {{0, ":%0301111"},
          {50, ":%0301111", Manager},
          {3000, ":%0301111"},
          {3050, ":%0301111", Manager},
          {6000, ":%0302222"},
          {6050, ":%0302222", Manager},
          {9000, ":%0301111"},
          {9040, ":%0301111", Anonymous}},
         {"0301111", "0301111", "0302222", "0301111"},
         false},
        {"a manager keeps the command's number",
         {{0, ":%0301111"}, {50, "0301111", Anonymous}},
         {"0301111"},
         false},
        {"a program's copy that the manager took over before the watcher looked",
         {{0, ":%0301111"}, {3000, ":%0301111", KeptAtOnce}, {6000, ":%0301111", KeptAtOnce}},
         {"0301111", "0301111", "0301111"},
         false,
         true},
        {"an older command picked from a manager's history runs",
         {{0, ":%0301111"}, {3000, ":%0302222"}, {6000, ":%0301111", Manager}},
         {"0301111", "0302222", "0301111"},
         false},
        {"something else between two copies",
         {{0, ":%0301111"},
          {1500, "Notiz"},
          {2000, ":%0301111"},
          {2500, "", Picture},
          {5000, ":%0301111"}},
         {"0301111", "0301111", "0301111"},
         false},
    };
    enum Kind { Counted, Reported, Quiet };
    for (Kind kind : {Counted, Reported, Quiet}) {
        for (const auto& c : cases) {
            if ((kind == Quiet && !c.quietToo) || (kind != Counted && c.countedOnly))
                continue;
            const char* kindName[] = {"counted", "reported", "quiet"};
            const std::string name = std::string(c.name) + ", " + kindName[kind];
            Watch w(kind == Counted);
            auto nextTick = w.now + 1500ms;
            const auto start = w.now;
            auto until = [&](std::chrono::steady_clock::time_point t) {
                for (; nextTick <= t; nextTick += 1500ms) {
                    w.now = nextTick;
                    w.tick();
                }
                w.now = t;
            };
            for (const Step& step : c.steps) {
                until(start + std::chrono::milliseconds(step.atMs));
                const QString text = QString::fromUtf8(step.text);
                if (kind == Quiet)
                    w.clipboard.copyQuietly(text);
                else if (step.who == Picture)
                    w.clipboard.copyPicture();
                else if (step.who == Manager && kind == Counted)
                    w.clipboard.copyAsManager(text);
                else if (step.who == KeptAtOnce) {
                    w.clipboard.copyQuietly(text);
                    w.clipboard.copyAsManager(text);
                } else
                    w.clipboard.copy(text);
            }
            until(w.now + 60s);
            std::vector<QString> runs;
            for (const auto& run : w.window.runs)
                runs.push_back(run.action == Action::Dial     ? run.number
                               : run.action == Action::HangUp ? QString("t")
                                                              : QString("a"));
            std::vector<QString> want;
            for (const char* number : c.runs)
                want.push_back(QString::fromUtf8(number));
            EXPECT_EQ(runs, want) << name;
            EXPECT_FALSE(parseClipboardCommand(w.clipboard.text())) << name;
        }
    }
}

TEST(ClipboardWatcher, LooksOnTheTicksOfItsTimerOnceStarted)
{
    FakeClipboard clipboard;
    FakeWindow window;
    ClipboardWatcher watcher(clipboard, window, 20ms);
    auto* timer = watcher.findChild<QTimer*>("Popocatepetel");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 20);
    EXPECT_FALSE(timer->isActive());

    clipboard.copy(":%t"); // not yet watching
    EXPECT_TRUE(window.runs.empty());
    watcher.start();
    EXPECT_TRUE(timer->isActive());
    QElapsedTimer waited;
    waited.start();
    while (window.runs.empty() && waited.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(window.runs.size(), 1u);
    EXPECT_EQ(window.runs[0].action, Action::HangUp);
    EXPECT_EQ(clipboard.text(), QString("t"));
}
