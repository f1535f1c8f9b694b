#include "client/desktop/pressrepeat.h"

#include <algorithm>

namespace zelpho {

bool PressRepeatFilter::isNewPress(Action action, Clock::time_point at)
{
    std::optional<Clock::time_point>& last = m_last[static_cast<std::size_t>(action)];
    const bool repeat = last && at - *last < m_window;
    if (!last || at > *last)
        last = at;
    return !repeat;
}

std::chrono::milliseconds
PressRepeatFilter::windowFor(std::optional<std::chrono::milliseconds> repeatDelay)
{
    // The first repeat comes a little late under load: 100 ms to spare.
    constexpr std::chrono::milliseconds kSpare{100};
    if (!repeatDelay || *repeatDelay <= std::chrono::milliseconds(0))
        return kWindow;
    return std::max(kWindow, *repeatDelay + kSpare);
}

} // namespace zelpho
