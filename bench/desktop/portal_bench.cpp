// Portal press to the line at the server: the real client program in a
// Wayland session holds the installer's shortcuts through the real
// xdg-desktop-portal, another process (xclip) holds the selected number, the
// test's portal backend emits Activated for "dial-selection" and says when,
// and a server thread on 127.0.0.1 stamps the line when it arrives.
// Run through portal_bench.sh, which starts the private bus, the frontend and
// the backend: xvfb-run -a sh bench/desktop/portal_bench.sh build/bin [samples] [id]
// (id "answer": the same without reading the selection).

#include "shortcutbench.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <algorithm>
#include <cstdlib>

using namespace std::chrono;

namespace {

// Has the backend press the shortcut; the time the press left, on the
// monotonic clock (steady_clock's on Linux), or nothing.
std::optional<Clock::time_point> press(const char* id)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.impl.portal.desktop.zelphotest", "/org/zelpho/test/Backend",
        "org.zelpho.test.Backend", "Press");
    call << QString::fromLatin1(id);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return Clock::time_point(nanoseconds(reply.arguments().at(0).toULongLong()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    const char* id = argc > 2 ? argv[2] : "dial-selection";
    zelpho::bench::ShortcutBench bench("portal_bench");
    if (!QDBusConnection::sessionBus().isConnected())
        return bench.fail("no session bus: run through portal_bench.sh"), 1;

    QProcessEnvironment session;
    session.insert("XDG_SESSION_TYPE", "wayland");
    if (!bench.start(session, "portal bound"))
        return 1;
    const auto times = bench.time(samples, [id] { return press(id); });
    const QByteArray what = QByteArray("portal Activated (") + id + ")";
    return bench.report(what.constData(), times, 5.0);
}
