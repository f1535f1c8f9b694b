// Shortcut press to the line at the server: the real client program holds the
// installer's shortcuts, another process (xclip) holds the selected number,
// and this program presses Control+Super+W as an X test event and stamps the
// line when it arrives on 127.0.0.1 (on a thread of its own).
// Run under an X server: xvfb-run -a bin/hotkey_bench [samples]

#include "shortcutbench.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

xcb_keycode_t keycode(xcb_key_symbols_t* symbols, xcb_keysym_t keysym)
{
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    zelpho::bench::ShortcutBench bench("hotkey_bench");
    if (!bench.start({}, "grabbed Ctrl+Super+W"))
        return 1;

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x))
        return bench.fail("no X display"), 1;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(x);
    const xcb_keycode_t control = keycode(symbols, 0xffe3); // Control_L
    const xcb_keycode_t super = keycode(symbols, 0xffeb);   // Super_L
    const xcb_keycode_t w = keycode(symbols, 'w');
    auto key = [&](uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(x, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    const auto times = bench.time(samples, [&]() -> std::optional<Clock::time_point> {
        const Clock::time_point pressed = Clock::now();
        key(XCB_KEY_PRESS, control);
        key(XCB_KEY_PRESS, super);
        key(XCB_KEY_PRESS, w);
        key(XCB_KEY_RELEASE, w);
        key(XCB_KEY_RELEASE, super);
        key(XCB_KEY_RELEASE, control);
        xcb_flush(x);
        return pressed;
    });
    xcb_key_symbols_free(symbols);
    xcb_disconnect(x);
    return bench.report("shortcut press", times, 10.0);
}
