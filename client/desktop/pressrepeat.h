#pragma once

#include "shared/services.h"

#include <array>
#include <chrono>
#include <optional>

// One press of a shortcut key is one action, however often the desktop runs
// the shortcut's command while the key is held: GNOME's custom keybindings
// run it again on every auto-repeat (the first after about 500 ms, then
// every 30 ms). A request for an action that comes within the window of the
// request for the same action before it belongs to that press, and every such
// repeat keeps the press going; a request after a pause of the window is a
// new press. Two deliberate presses a second apart are two presses.
namespace zelpho {

class PressRepeatFilter
{
public:
    using Clock = std::chrono::steady_clock;
    // Longer than the desktops' usual first repeat (500 ms), shorter than the
    // second between two deliberate presses.
    static constexpr std::chrono::milliseconds kWindow{600};

    explicit PressRepeatFilter(std::chrono::milliseconds window = kWindow) : m_window(window) {}

    // The window for a desktop whose keys first repeat after `repeatDelay`
    // (0: they do not repeat): long enough that the first repeat still
    // belongs to the press, never shorter than kWindow. A user who set a
    // long delay (GNOME's accessibility settings allow seconds) would else
    // get a second call from one held key; a deliberate second press within
    // that delay is then taken as the same press, which at worst asks the
    // user to press again.
    static std::chrono::milliseconds
    windowFor(std::optional<std::chrono::milliseconds> repeatDelay);
    void setWindow(std::chrono::milliseconds window) { m_window = window; }

    // True when the request for `action` at `at` is a new press; false when
    // it repeats the one before. Either way the press now lasts until `at`.
    // Times that go backwards count as no time passed.
    bool isNewPress(Action action, Clock::time_point at);

private:
    std::chrono::milliseconds m_window;
    std::array<std::optional<Clock::time_point>, 4> m_last;
};

} // namespace zelpho
