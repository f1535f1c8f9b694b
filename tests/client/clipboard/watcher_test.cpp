// The clipboard watcher on its own: a fake clipboard, a fake window and a
// clock the test sets. No window is built.
#include "client/clipboard/clipboardwatcher.h"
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

// The watcher's timer needs an application object; one for all tests.
class WithApplication : public testing::Environment
{
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(m_argc, nullptr); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 0;
    std::unique_ptr<QCoreApplication> m_app;
};
[[maybe_unused]] testing::Environment* const kApplication =
    testing::AddGlobalTestEnvironment(new WithApplication);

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
    ClipboardWatcher watcher{clipboard, window, 1500ms, nullptr};

    Watch() { watcher.start(); }
    void tick() { watcher.Popocatepetel_Action(); }
};

} // namespace

TEST(ClipboardWatcher, CommandIsTakenAtOnceAndOnlyOnce)
{
    const struct
    {
        const char* name;
        const char* text;
        Action action;
        const char* number;
    } cases[] = {
        {"dial", ":%030 123-4567", Action::Dial, "030 123-4567"},
        {"dial, text before the marker", "Meier GmbH\n:%(030) 1234567\n", Action::Dial,
         "(030) 1234567\n"},
        {"dial, number beginning with t", ":%Tel. 030 1234567", Action::Dial, "Tel. 030 1234567"},
        {"dial, number beginning with a", ":%a 0301234567", Action::Dial, "a 0301234567"},
        {"dial, nothing after the marker", "Notiz:%  ", Action::Dial, "  "},
        {"hang up", ":%t", Action::HangUp, ""},
        {"hang up, upper case, line break", "xyz :%T\r\n", Action::HangUp, ""},
        {"answer", ":%a", Action::Answer, ""},
        {"answer, upper case", ":%A ", Action::Answer, ""},
    };
    for (const auto& c : cases) {
        Watch w;
        w.clipboard.copy(QString::fromUtf8(c.text));
        // Taken inside the change report, before any tick.
        ASSERT_EQ(w.window.runs.size(), 1u) << c.name;
        EXPECT_EQ(w.window.runs[0].action, c.action) << c.name;
        EXPECT_EQ(w.window.runs[0].number, QString::fromUtf8(c.number)) << c.name;
        EXPECT_EQ(w.clipboard.text(), QString()) << c.name;
        // Nothing more at the next ticks.
        for (int i = 0; i < 3; ++i) {
            w.now += 1500ms;
            w.tick();
        }
        EXPECT_EQ(w.window.runs.size(), 1u) << c.name;
        EXPECT_EQ(w.clipboard.writes(), 1) << c.name;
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
    EXPECT_EQ(w.clipboard.text(), QString());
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
    EXPECT_EQ(w.clipboard.text(), QString());
}

// A clipboard manager that refuses an empty clipboard puts the command the
// watcher just emptied back, at once or late. Each case: a command is taken at
// 0 ms, then the steps; the watcher's timer ticks every 1500 ms in between (the
// test's clock); how often it ran in all and what the clipboard holds last.
TEST(ClipboardWatcher, CommandPutBackByAClipboardManagerRunsOnce)
{
    enum What { Copy, CopyQuietly, Picture };
    struct Step
    {
        int atMs;
        What what;
        const char* text = ":%0301234";
    };
    const struct
    {
        const char* name;
        bool takenOnATick; // the command itself was only found by a look
        std::vector<Step> steps;
        size_t runs;
        const char* left;
    } cases[] = {
        {"put back after 0.05 s", false, {{50, Copy}}, 1, ":%0301234"},
        {"put back after 1.5 s", false, {{1500, Copy}}, 1, ":%0301234"},
        {"put back after 2.2 s", false, {{2200, Copy}}, 1, ":%0301234"},
        {"put back after 10 s", false, {{10000, Copy}}, 1, ":%0301234"},
        {"put back after exactly 2 s", false, {{2000, Copy}}, 1, ":%0301234"},
        {"an empty text before the put-back",
         false,
         {{300, Copy, ""}, {600, Copy}},
         1,
         ":%0301234"},
        {"put back again and again",
         false,
         {{50, Copy}, {2200, Copy}, {4400, Copy}},
         1,
         ":%0301234"},
        {"put back after a slow action", false, {{8000, Copy}, {8100, Copy}}, 1, ":%0301234"},
        {"copied anew after something else",
         false,
         {{50, Copy}, {3000, Copy, "Notiz"}, {5000, Copy}, {5050, Copy}, {15000, Copy}},
         2,
         ":%0301234"},
        {"copied anew after a picture",
         false,
         {{50, Copy}, {300, Picture}, {600, Copy}, {2800, Copy}},
         2,
         ":%0301234"},
        {"another command is no other copy: the earlier one still is put back",
         false,
         {{50, Copy}, {3000, Copy, ":%t"}, {3050, Copy}, {5000, Copy, ":%t"}, {12000, Copy}},
         2,
         ":%0301234"},
        {"another command after something else runs, the first comes back late",
         false,
         {{300, Copy, "Notiz"}, {600, Copy, ":%t"}, {2800, Copy, ":%t"}, {3000, Copy}},
         3,
         ""},
        {"no change reports: put back at once, found by the ticks",
         true,
         {{50, CopyQuietly}},
         1,
         ":%0301234"},
        {"no change reports: put back after 2.2 s",
         true,
         {{2200, CopyQuietly}, {4000, CopyQuietly}},
         1,
         ":%0301234"},
        {"no change reports: copied anew after something else",
         true,
         {{2000, CopyQuietly, "Notiz"}, {5000, CopyQuietly}},
         2,
         ""},
    };
    for (const auto& c : cases) {
        Watch w;
        const QString command = QString::fromUtf8(":%0301234");
        if (c.takenOnATick) {
            w.clipboard.copyQuietly(command);
            w.tick();
        } else {
            w.clipboard.copy(command);
        }
        ASSERT_EQ(w.window.runs.size(), 1u) << c.name;
        const auto start = w.now;
        auto nextTick = start + 1500ms;
        auto until = [&](std::chrono::steady_clock::time_point t) {
            for (; nextTick <= t; nextTick += 1500ms) {
                w.now = nextTick;
                w.tick();
            }
            w.now = t;
        };
        for (const Step& step : c.steps) {
            until(start + std::chrono::milliseconds(step.atMs));
            switch (step.what) {
            case Copy:
                w.clipboard.copy(QString::fromUtf8(step.text));
                break;
            case CopyQuietly:
                w.clipboard.copyQuietly(QString::fromUtf8(step.text));
                break;
            case Picture:
                w.clipboard.copyPicture();
                break;
            }
        }
        // And a minute of ticks after the last step.
        until(w.now + 60s);
        EXPECT_EQ(w.window.runs.size(), c.runs) << c.name;
        EXPECT_EQ(w.clipboard.text(), QString::fromUtf8(c.left)) << c.name;
        for (const auto& run : w.window.runs)
            EXPECT_EQ(run.number, run.action == Action::Dial ? QString("0301234") : QString())
                << c.name;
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
    EXPECT_EQ(clipboard.text(), QString());
}
