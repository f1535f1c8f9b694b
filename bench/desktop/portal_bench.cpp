// Portal press to the line at the server: the real client program in a
// Wayland session holds the installer's shortcuts through the real
// xdg-desktop-portal, another process (xclip) holds the selected number, the
// test's portal backend emits Activated for "dial-selection" and says when,
// and a server thread on 127.0.0.1 stamps the line when it arrives.
// Run through portal_bench.sh, which starts the private bus, the frontend and
// the backend: xvfb-run -a sh bench/desktop/portal_bench.sh build/bin [samples] [id]
// (id "answer": the same without reading the selection).

#include "../client/lineserver_thread.h"
#include "settingsfixtures.h"
#include "shared/settingsfile.h"
#include "shared/shortcuts.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace std::chrono;
using namespace zelpho;

namespace {

bool fail(const char* why)
{
    std::fprintf(stderr, "portal_bench: %s\n", why);
    return false;
}

bool registerShortcut(const char* bundle, const char* code, const QString& tools)
{
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", tools + ":" + env.value("PATH"));
    shell.setProcessEnvironment(env);
    shell.start("/bin/sh", {"-c", ShortCutCommand(serviceIdentifier(bundle), "^@", code)});
    return shell.waitForFinished(10000) && shell.exitCode() == 0;
}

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
    const QString bin = QCoreApplication::applicationDirPath();
    if (!QDBusConnection::sessionBus().isConnected())
        return fail("no session bus: run through portal_bench.sh"), 1;

    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", work.filePath("config").toLocal8Bit());
    for (const auto& [bundle, code] :
         {std::pair{"ZelphoWaehlen", "57"}, std::pair{"ZelphoClipboard", "5A"},
          std::pair{"ZelphoAbheben", "41"}, std::pair{"ZelphoTrennen", "54"}})
        if (!registerShortcut(bundle, code, bin))
            return fail("defaults did not take the shortcuts"), 1;

    ThreadLineServer server("127.0.0.1", 0);
    if (!server.ok())
        return fail("no server"), 1;
    QDir().mkpath(work.filePath("app"));
    const QString program = work.filePath("app/zelpho");
    if (!QFile::copy(bin + "/zelpho", program))
        return fail("cannot copy the client"), 1;
    writeConfigFile(testing::serverSettings(server.port()), work.filePath("app"), WindowPosition{},
                    nullptr);

    QProcess selection;
    selection.start("xclip", {"-in", "-selection", "primary"});
    if (!selection.waitForStarted(5000))
        return fail("xclip did not start"), 1;
    selection.write("030 1234567");
    selection.closeWriteChannel();
    selection.waitForFinished(5000);

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_LOGGING_RULES", "zelpho.hotkeys.info=true");
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.remove("QT_QPA_PLATFORM");
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(program, {});
    QByteArray said;
    const auto deadline = Clock::now() + 10s;
    while (!said.contains("portal bound") && Clock::now() < deadline) {
        client.waitForReadyRead(100);
        said += client.readAll();
    }
    if (!said.contains("portal bound")) {
        std::fprintf(stderr, "%s", said.constData());
        return fail("the client bound nothing through the portal"), 1;
    }

    std::vector<double> times;
    double first = 0;
    for (int i = 0; i <= samples; ++i) {
        // The dial button is usable again at its 1 s timer's next tick.
        std::this_thread::sleep_for(1100ms);
        const std::optional<Clock::time_point> pressed = press(id);
        Clock::time_point at;
        if (!pressed || !server.arrival(size_t(i), 3000ms, &at)) {
            std::fprintf(stderr, "portal_bench: press %d brought no line\n", i);
            break;
        }
        const double ms = duration<double, std::milli>(at - *pressed).count();
        // The first press also opens the connection.
        if (i == 0)
            first = ms;
        else
            times.push_back(ms);
    }
    client.terminate();
    client.waitForFinished(3000);

    if (times.empty())
        return 1;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("portal Activated (%s) to line at the server, selection held by xclip: median "
                "%.2f ms over %zu presses (min %.2f, max %.2f); first press, connecting: %.2f ms; "
                "goal <= 5 ms\n",
                id, median, times.size(), times.front(), times.back(), first);
    return median <= 5.0 ? 0 : 2;
}
