// Owners of an X selection that take turns, the first of them answering
// late: it owns the selection with OLD and leaves the request it gets
// unanswered; N other owners take the selection over one after the other and
// answer at once; the last owner takes it with NEW and, once asked, first
// lets the first owner answer its old request at last (its text on the
// window and property that request named), then answers after DELAY_MS
// itself. Prints "asked" when the first owner was asked, "answered" once the
// last owner answered; then serves NEW at once until it is killed.
// Usage: late_owner SELECTION OLD N NEW DELAY_MS

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;

xcb_connection_t* c = nullptr;
xcb_atom_t utf8 = 0;
std::map<xcb_window_t, std::string> texts; // what each owner window hands over

xcb_atom_t atom(const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return a;
}

// Puts `text` where the request asks and tells the requestor so.
void answer(const xcb_selection_request_event_t& request, const std::string& text)
{
    const bool given = request.target == utf8;
    if (given)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, utf8, 8,
                            uint32_t(text.size()), text.data());
    union {
        xcb_selection_notify_event_t notify;
        char bytes[32];
    } event{};
    event.notify.response_type = XCB_SELECTION_NOTIFY;
    event.notify.time = request.time;
    event.notify.requestor = request.requestor;
    event.notify.selection = request.selection;
    event.notify.target = request.target;
    event.notify.property = given ? request.property : xcb_atom_t(XCB_NONE);
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event.bytes);
    xcb_flush(c);
}

xcb_window_t newOwner(xcb_window_t root, xcb_atom_t selection, const std::string& text)
{
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    texts[window] = text;
    xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
    xcb_flush(c);
    return window;
}

// Waits up to `limit` for a request to `owner`; requests to other windows
// are answered at once (`late` aside, which answers nothing).
bool waitForRequest(xcb_window_t owner, xcb_window_t late, std::chrono::milliseconds limit,
                    xcb_selection_request_event_t* got)
{
    const auto until = Clock::now() + limit;
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                if (request->owner == owner) {
                    *got = *request;
                    std::free(event);
                    return true;
                }
                if (request->owner != late)
                    answer(*request, texts[request->owner]);
            }
            std::free(event); // errors too: the late answer's window may be gone
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(c))
            return false;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, int(left));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: late_owner SELECTION OLD N NEW DELAY_MS\n");
        return 2;
    }
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "late_owner: no X display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t selection = atom(argv[1]);
    utf8 = atom("UTF8_STRING");
    const int others = std::atoi(argv[3]);
    const auto delay = std::chrono::milliseconds(std::atoi(argv[5]));

    const xcb_window_t late = newOwner(screen->root, selection, argv[2]);
    xcb_selection_request_event_t old{};
    if (!waitForRequest(late, XCB_NONE, std::chrono::seconds(5), &old)) {
        std::fprintf(stderr, "late_owner: the first owner was never asked\n");
        return 1;
    }
    std::printf("asked\n");
    std::fflush(stdout);
    for (int i = 1; i <= others; ++i) {
        const xcb_window_t owner =
            newOwner(screen->root, selection, "03022" + std::to_string(100 + i));
        xcb_selection_request_event_t request{};
        if (waitForRequest(owner, late, std::chrono::seconds(3), &request))
            answer(request, texts[owner]);
        else
            std::printf("owner %d was not asked\n", i);
    }
    const xcb_window_t last = newOwner(screen->root, selection, argv[4]);
    xcb_selection_request_event_t request{};
    if (!waitForRequest(last, late, std::chrono::seconds(5), &request)) {
        std::fprintf(stderr, "late_owner: the last owner was never asked\n");
        return 1;
    }
    answer(old, argv[2]); // the first owner's answer, late
    std::this_thread::sleep_for(delay);
    answer(request, texts[last]);
    std::printf("answered\n");
    std::fflush(stdout);
    for (;;) {
        xcb_selection_request_event_t next{};
        if (waitForRequest(last, late, std::chrono::seconds(60), &next))
            answer(next, texts[last]);
        if (xcb_connection_has_error(c))
            return 0;
    }
}
