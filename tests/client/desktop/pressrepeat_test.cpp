#include "client/desktop/pressrepeat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace zelpho;
using std::chrono::milliseconds;

namespace {

struct Request
{
    int atMs;
    Action action;
    bool newPress;
};

TEST(PressRepeatFilter, SeparatesPressesFromTheirRepeats)
{
    const struct
    {
        const char* name;
        std::vector<Request> requests;
    } cases[] = {
        {"one press", {{0, Action::Dial, true}}},
        {"two deliberate presses a second apart",
         {{0, Action::Dial, true}, {1000, Action::Dial, true}}},
        {"a quick second press after a pause of the window",
         {{0, Action::Answer, true}, {600, Action::Answer, true}}},
        {"GNOME's first repeat after 500 ms belongs to the press",
         {{0, Action::Dial, true}, {500, Action::Dial, false}}},
        {"just inside the window", {{0, Action::HangUp, true}, {599, Action::HangUp, false}}},
        {"each repeat keeps the press going",
         {{0, Action::Dial, true},
          {500, Action::Dial, false},
          {1000, Action::Dial, false},
          {1500, Action::Dial, false},
          {2000, Action::Dial, false},
          {2700, Action::Dial, true}}},
        {"other actions are presses of their own",
         {{0, Action::Dial, true},
          {10, Action::HangUp, true},
          {20, Action::Answer, true},
          {30, Action::DialClipboard, true},
          {40, Action::Dial, false},
          {50, Action::HangUp, false}}},
        {"a clock that goes back counts as no time passed",
         {{1000, Action::Dial, true}, {900, Action::Dial, false}, {1650, Action::Dial, true}}},
    };
    for (const auto& c : cases) {
        PressRepeatFilter filter;
        const auto start = PressRepeatFilter::Clock::time_point{} + std::chrono::hours(1);
        for (const Request& r : c.requests)
            EXPECT_EQ(filter.isNewPress(r.action, start + milliseconds(r.atMs)), r.newPress)
                << c.name << " at " << r.atMs << " ms";
    }
}

// GNOME's auto-repeat held for ten seconds: the first repeat after the
// user's delay (500 ms by default, seconds where the accessibility settings
// say so), then one every 30 ms; the key let go and pressed again once the
// window (at least a second) has passed.
TEST(PressRepeatFilter, KeyHeldTenSecondsIsOnePress)
{
    for (const int delayMs : {500, 900, 1200, 2000}) {
        PressRepeatFilter filter(PressRepeatFilter::windowFor(milliseconds(delayMs)));
        const auto start = PressRepeatFilter::Clock::time_point{} + std::chrono::hours(1);
        int presses = filter.isNewPress(Action::Dial, start) ? 1 : 0;
        int at = delayMs;
        for (; at <= 10000; at += 30)
            presses += filter.isNewPress(Action::Dial, start + milliseconds(at)) ? 1 : 0;
        EXPECT_EQ(presses, 1) << "delay " << delayMs << " ms";
        EXPECT_TRUE(filter.isNewPress(Action::Dial,
                                      start + milliseconds(at + std::max(1000, delayMs + 101))))
            << "delay " << delayMs << " ms";
    }
}

TEST(PressRepeatFilter, WindowFollowsTheRepeatDelay)
{
    using std::optional;
    const struct
    {
        const char* name;
        optional<milliseconds> delay;
        milliseconds window;
    } cases[] = {
        {"no desktop figure", std::nullopt, PressRepeatFilter::kWindow},
        {"keys that do not repeat", milliseconds(0), PressRepeatFilter::kWindow},
        {"GNOME's default 500 ms", milliseconds(500), PressRepeatFilter::kWindow},
        {"a longer delay, with time to spare", milliseconds(900), milliseconds(1000)},
        {"seconds, as the accessibility settings allow", milliseconds(2000), milliseconds(2100)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PressRepeatFilter::windowFor(c.delay), c.window) << c.name;
}

} // namespace
