// Owns X selections and never hands them over, as a hung program does (or
// one that will not answer on purpose): every request for them goes
// unanswered. Prints "owning" once it owns them and "asked <SELECTION>" for
// each request it ignores; keeps them until it is killed.
// Usage: selection_hog SELECTION... (e.g. CLIPBOARD PRIMARY)

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: selection_hog SELECTION...\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "selection_hog: no X display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    std::map<xcb_atom_t, std::string> names;
    for (int i = 1; i < argc; ++i) {
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(argv[i])), argv[i]), nullptr);
        if (!atom) {
            std::fprintf(stderr, "selection_hog: no atom %s\n", argv[i]);
            return 1;
        }
        names[atom->atom] = argv[i];
        xcb_set_selection_owner(c, window, atom->atom, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        if (!owner || owner->owner != window) {
            std::fprintf(stderr, "selection_hog: could not own %s\n", argv[i]);
            return 1;
        }
        std::free(owner);
        std::free(atom);
    }
    std::printf("owning\n");
    std::fflush(stdout);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) { // null once the display is gone
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            std::printf("asked %s\n", names[request->selection].c_str());
            std::fflush(stdout);
        } else if (type == XCB_SELECTION_CLEAR) {
            const auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
            std::printf("lost %s\n", names[clear->selection].c_str());
            std::fflush(stdout);
        }
        std::free(event);
    }
    return 0;
}
