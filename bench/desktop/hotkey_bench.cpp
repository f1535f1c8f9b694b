// Shortcut press to the line at the server: the real client program holds the
// installer's shortcuts, another process (xclip) holds the selected number,
// and this program presses Control+Super+W as an X test event and stamps the
// line when it arrives on 127.0.0.1 (on a thread of its own).
// Run under an X server: xvfb-run -a bin/hotkey_bench [samples]

#include "../client/lineserver_thread.h"
#include "settingsfixtures.h"
#include "shared/settingsfile.h"
#include "shared/shortcuts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace std::chrono;
using namespace zelpho;

namespace {

double ms(Clock::duration d)
{
    return duration<double, std::milli>(d).count();
}

xcb_keycode_t keycode(xcb_key_symbols_t* symbols, xcb_keysym_t keysym)
{
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
}

bool fail(const char* why)
{
    std::fprintf(stderr, "hotkey_bench: %s\n", why);
    return false;
}

// Runs one registration line through the shell with the `defaults` stand-in
// first on PATH, as the installer does.
bool registerShortcut(const char* bundle, const char* code, const QString& tools)
{
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", tools + ":" + env.value("PATH"));
    shell.setProcessEnvironment(env);
    shell.start("/bin/sh", {"-c", ShortCutCommand(serviceIdentifier(bundle), "^@", code)});
    return shell.waitForFinished(10000) && shell.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    const QString bin = QCoreApplication::applicationDirPath();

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

    // The selection belongs to another process, as when text is selected in a browser.
    QProcess selection;
    selection.start("xclip", {"-in", "-selection", "primary"});
    if (!selection.waitForStarted(5000))
        return fail("xclip did not start"), 1;
    selection.write("030 1234567");
    selection.closeWriteChannel();
    selection.waitForFinished(5000); // xclip leaves a child behind that serves it

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_LOGGING_RULES", "zelpho.hotkeys.info=true");
    env.remove("QT_QPA_PLATFORM");
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(program, {});
    QByteArray said;
    const auto deadline = Clock::now() + 10s;
    while (!said.contains("grabbed Ctrl+Super+W") && Clock::now() < deadline) {
        client.waitForReadyRead(100);
        said += client.readAll();
    }
    if (!said.contains("grabbed Ctrl+Super+W")) {
        std::fprintf(stderr, "%s", said.constData());
        return fail("the client did not grab its shortcuts"), 1;
    }

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x))
        return fail("no X display"), 1;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(x);
    const xcb_keycode_t control = keycode(symbols, 0xffe3); // Control_L
    const xcb_keycode_t super = keycode(symbols, 0xffeb);   // Super_L
    const xcb_keycode_t w = keycode(symbols, 'w');
    auto key = [&](uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(x, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };

    std::vector<double> times;
    double first = 0;
    for (int i = 0; i <= samples; ++i) {
        // The dial button is usable again at its 1 s timer's next tick.
        std::this_thread::sleep_for(1100ms);
        const Clock::time_point pressed = Clock::now();
        key(XCB_KEY_PRESS, control);
        key(XCB_KEY_PRESS, super);
        key(XCB_KEY_PRESS, w);
        key(XCB_KEY_RELEASE, w);
        key(XCB_KEY_RELEASE, super);
        key(XCB_KEY_RELEASE, control);
        xcb_flush(x);
        Clock::time_point at;
        if (!server.arrival(size_t(i), 3000ms, &at)) {
            std::fprintf(stderr, "hotkey_bench: press %d brought no line\n", i);
            break;
        }
        // The first press also opens the connection.
        if (i == 0)
            first = ms(at - pressed);
        else
            times.push_back(ms(at - pressed));
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(x);
    client.terminate();
    client.waitForFinished(3000);

    if (times.empty())
        return 1;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("shortcut press to line at the server, selection held by xclip: median %.2f ms "
                "over %zu presses (min %.2f, max %.2f); first press, connecting: %.2f ms; "
                "goal <= 10 ms\n",
                median, times.size(), times.front(), times.back(), first);
    return median <= 10.0 ? 0 : 2;
}
