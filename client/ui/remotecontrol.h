#pragma once

#include "client/remote/request.h"

// Turns a request from the local channel into the window's action.
namespace zelpho {

class Window1;

remote::Reply performRequest(Window1& window, const remote::Request& request);

} // namespace zelpho
