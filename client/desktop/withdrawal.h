#pragma once

#include <QObject>

#include <functional>

class QWindow;

namespace zelpho {

// Runs `then` once the window manager has let go of a window the client has
// just hidden: a client that maps a window again right after withdrawing it
// races the window manager (ICCCM 4.1.4), and mutter, still holding the
// minimised window's state when the map comes, keeps it minimised. So the
// map waits until WM_STATE no longer says iconic (updated or removed), at
// most `deadlineMs`. Before it returns where the window is not an X11 one or
// its WM_STATE is not iconic any more; else from the event loop, never after
// `context` is gone.
void afterWithdrawn(QWindow& window, int deadlineMs, QObject* context, std::function<void()> then);

} // namespace zelpho
