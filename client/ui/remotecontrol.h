#pragma once

#include "client/desktop/pressrepeat.h"
#include "client/remote/request.h"

// Turns a request from the local channel into the window's action.
namespace zelpho {

class Window1;

// `at` is when the request came: a request of a shortcut's command
// (--dial-selection, --dial-clipboard, --answer, --hangup) that repeats the
// press before it (the desktop running the command on each auto-repeat) does
// nothing.
remote::Reply performRequest(Window1& window, const remote::Request& request,
                             PressRepeatFilter::Clock::time_point at);

} // namespace zelpho
