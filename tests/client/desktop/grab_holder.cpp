// Holds Control+Super+<letter> on the X display, as another program would, so
// tests can see what the client does when its shortcut is taken. Prints
// "holding" once the grab is in place and keeps it until it is killed.
// Usage: grab_holder LETTER

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] < 'a' || argv[1][0] > 'z' || argv[1][1]) {
        std::fprintf(stderr, "usage: grab_holder LETTER (a-z)\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "grab_holder: no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, xcb_keysym_t(argv[1][0]));
    if (!codes || *codes == XCB_NO_SYMBOL) {
        std::fprintf(stderr, "grab_holder: no key for %s\n", argv[1]);
        return 1;
    }
    const uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4;
    // Only the plain variant: the client must give up the whole shortcut when
    // any of its variants is taken.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_grab_key_checked(c, 1, root, mods, codes[0], XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC));
    if (error) {
        std::fprintf(stderr, "grab_holder: grab refused (error %d)\n", error->error_code);
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) // null once the display is gone
        std::free(event);
    return 0;
}
