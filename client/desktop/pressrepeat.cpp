#include "client/desktop/pressrepeat.h"

namespace zelpho {

bool PressRepeatFilter::isNewPress(Action action, Clock::time_point at)
{
    std::optional<Clock::time_point>& last = m_last[static_cast<std::size_t>(action)];
    const bool repeat = last && at - *last < m_window;
    if (!last || at > *last)
        last = at;
    return !repeat;
}

} // namespace zelpho
