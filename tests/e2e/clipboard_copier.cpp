// A program that copies one text to the clipboard the plain way, for tests
// that must know the copy took place: it owns CLIPBOARD from a window of its
// own, checks with the X server that it does, prints "owning from <window>"
// and hands the text (UTF8_STRING, STRING, TEXT, TARGETS) to whoever asks
// until another program takes the clipboard; then it ends, 20 s later: a
// connection that ends frees its ids, and the X server gives them to the next
// program that connects, so the next copy would come from the same window id
// at once, and a clipboard manager that tells copies apart by their owner's
// window would take it for this one. It exits 1 when the X server did not
// make it the owner.
// Usage: clipboard_copier TEXT
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return a;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: clipboard_copier TEXT\n");
        return 2;
    }
    const std::string text = argv[1];
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "clipboard_copier: no X display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_atom_t targets = atom(c, "TARGETS");
    const xcb_atom_t textAtom = atom(c, "TEXT");
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owning = owner && owner->owner == window;
    std::free(owner);
    if (!owning) {
        std::fprintf(stderr, "clipboard_copier: another program took the clipboard at once\n");
        return 1;
    }
    std::printf("owning from 0x%x\n", unsigned(window));
    std::fflush(stdout);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            sleep(20);
            break;
        }
        if (type == XCB_SELECTION_REQUEST) {
            const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
            const xcb_atom_t property = request->property ? request->property : request->target;
            bool given = true;
            if (request->target == targets) {
                const xcb_atom_t offered[] = {targets, utf8, XCB_ATOM_STRING, textAtom};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                    XCB_ATOM_ATOM, 32, 4, offered);
            } else if (request->target == utf8 || request->target == textAtom ||
                       request->target == XCB_ATOM_STRING) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                    request->target == textAtom ? utf8 : request->target, 8,
                                    uint32_t(text.size()), text.data());
            } else {
                given = false;
            }
            union {
                xcb_selection_notify_event_t notify;
                char bytes[32];
            } answer{};
            answer.notify.response_type = XCB_SELECTION_NOTIFY;
            answer.notify.time = request->time;
            answer.notify.requestor = request->requestor;
            answer.notify.selection = request->selection;
            answer.notify.target = request->target;
            answer.notify.property = given ? property : xcb_atom_t(XCB_NONE);
            xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, answer.bytes);
            xcb_flush(c);
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}
