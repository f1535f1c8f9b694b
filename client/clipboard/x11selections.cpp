#include "client/clipboard/x11selections.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zelpho {
namespace {

using Clock = std::chrono::steady_clock;

// More than anyone dials or copies as a command; a text that keeps coming
// beyond it is not read to its end.
constexpr int kMaxBytes = 16 * 1024 * 1024;
// How long the window of a read that ended stays for a late owner, and how
// many such windows at most.
constexpr auto kRetiredFor = std::chrono::seconds(10);
constexpr size_t kMostRetired = 64;

template <typename T> struct Freed
{
    T* p;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

QString decoded(const QByteArray& data, uint32_t type)
{
    return type == XCB_ATOM_STRING ? QString::fromLatin1(data) : QString::fromUtf8(data);
}

} // namespace

std::unique_ptr<X11Selections> X11Selections::open(std::chrono::milliseconds bound,
                                                   LocalContent local)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) {
        xcb_disconnect(connection);
        return nullptr;
    }
    // A window of its own to receive the answers; PropertyChange for texts
    // that come in parts.
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    std::unique_ptr<X11Selections> selections(
        new X11Selections(connection, window, bound, std::move(local)));
    selections->m_root = screen->root;
    selections->m_clientMask = ~xcb_get_setup(connection)->resource_id_mask;
    if (!selections->setUp())
        return nullptr;
    return selections;
}

X11Selections::X11Selections(xcb_connection_t* connection, uint32_t window,
                             std::chrono::milliseconds bound, LocalContent local)
    : m_connection(connection), m_window(window), m_bound(bound), m_local(std::move(local))
{
}

X11Selections::~X11Selections()
{
    for (Slot& slot : m_slots)
        dropRequestor(slot);
    destroyRetired(true);
    xcb_destroy_window(m_connection, m_window);
    xcb_flush(m_connection);
    xcb_disconnect(m_connection);
}

bool X11Selections::setUp()
{
    auto intern = [this](const char* name) {
        return xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name);
    };
    auto reply = [this](xcb_intern_atom_cookie_t cookie) {
        Freed<xcb_intern_atom_reply_t> r{xcb_intern_atom_reply(m_connection, cookie, nullptr)};
        return r ? r->atom : uint32_t(XCB_ATOM_NONE);
    };
    const auto clipboard = intern("CLIPBOARD");
    const auto utf8 = intern("UTF8_STRING");
    const auto incr = intern("INCR");
    const auto targets = intern("TARGETS");
    const auto text = intern("TEXT");
    const auto property = intern("ZELPHO_SELECTION");
    const auto manager = intern("CLIPBOARD_MANAGER");
    m_slots[Clipboard].atom = reply(clipboard);
    m_slots[Primary].atom = XCB_ATOM_PRIMARY;
    m_utf8 = reply(utf8);
    m_incr = reply(incr);
    m_targets = reply(targets);
    m_text = reply(text);
    m_property = reply(property);
    m_manager = reply(manager);
    if (!m_slots[Clipboard].atom || !m_utf8 || !m_incr || !m_targets || !m_text || !m_property ||
        !m_manager)
        return false;

    const xcb_query_extension_reply_t* xfixes =
        xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        Freed<xcb_xfixes_query_version_reply_t> version{xcb_xfixes_query_version_reply(
            m_connection, xcb_xfixes_query_version(m_connection, 5, 0), nullptr)};
        if (version) {
            m_xfixesEvent = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            for (const Slot& slot : m_slots)
                xcb_xfixes_select_selection_input(
                    m_connection, m_window, slot.atom,
                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
    }

    for (int which : {Clipboard, Primary}) {
        Slot& slot = m_slots[size_t(which)];
        slot.timer = new QTimer(this);
        slot.timer->setSingleShot(true);
        connect(slot.timer, &QTimer::timeout, this, [this, which] {
            Slot& s = m_slots[size_t(which)];
            if (!s.reading)
                return;
            if (s.waitedOut || !reportsChanges())
                timedOut(s);
            else
                waitedOut(s);
        });
    }
    m_notifier =
        new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Selections::drain);

    // What the selections hold now is read as a change would be.
    if (reportsChanges())
        for (Slot& slot : m_slots)
            ownerChanged(slot, currentOwner(slot), XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    return !xcb_connection_has_error(m_connection);
}

uint32_t X11Selections::currentOwner(const Slot& slot)
{
    return ownerOf(slot.atom);
}

uint32_t X11Selections::ownerOf(uint32_t selection)
{
    Freed<xcb_get_selection_owner_reply_t> owner{xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, selection), nullptr)};
    return owner ? owner->owner : uint32_t(XCB_NONE);
}

void X11Selections::dropRequestor(Slot& slot)
{
    // The next read asks from a new window, so an owner answering this read
    // late never reaches the window that read waits at. This one stays a
    // while for such an owner (see m_retired).
    if (!slot.requestor)
        return;
    // An owner sending parts waits for each to be taken before the next.
    if (slot.property)
        xcb_delete_property(m_connection, slot.requestor, slot.property);
    // Many changes in a short while (a selection dragged with the mouse):
    // the oldest go first.
    if (m_retired.size() >= kMostRetired) {
        xcb_destroy_window(m_connection, m_retired.front().window);
        m_retired.erase(m_retired.begin());
    }
    m_retired.push_back({slot.requestor, Clock::now() + kRetiredFor});
    slot.requestor = 0;
}

void X11Selections::destroyRetired(bool all)
{
    const auto now = Clock::now();
    std::erase_if(m_retired, [&](const Retired& r) {
        if (!all && r.until > now)
            return false;
        xcb_destroy_window(m_connection, r.window);
        return true;
    });
}

bool X11Selections::drainRetired(uint32_t window, uint32_t property)
{
    for (const Retired& r : m_retired) {
        if (r.window == window) {
            // Thrown away; an owner sending parts then sends the next.
            if (property != XCB_NONE)
                xcb_delete_property(m_connection, window, property);
            return true;
        }
    }
    return false;
}

X11Selections::Slot* X11Selections::slotForRequestor(uint32_t window)
{
    for (Slot& slot : m_slots)
        if (slot.reading && slot.requestor && slot.requestor == window)
            return &slot;
    return nullptr;
}

void X11Selections::drain()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        dispatch(event);
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection) && m_notifier)
        m_notifier->setEnabled(false); // the display is gone
    xcb_flush(m_connection);
}

void X11Selections::dispatch(const void* message)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (m_xfixesEvent && type == m_xfixesEvent) {
        const auto* e = static_cast<const xcb_xfixes_selection_notify_event_t*>(message);
        for (Slot& slot : m_slots) {
            if (slot.atom != e->selection)
                continue;
            ++slot.copies;
            if (e->owner != XCB_NONE && e->owner != m_window) {
                const uint32_t manager = ownerOf(m_manager);
                if (manager == XCB_NONE || (manager & m_clientMask) != (e->owner & m_clientMask))
                    slot.programCopy = slot.copies;
            }
            ownerChanged(slot, e->owner, e->selection_timestamp);
        }
    } else if (type == XCB_SELECTION_NOTIFY) {
        // Only the answer to the read under way counts: each read asks from a
        // window of its own, gone once the read ends, so an owner answering an
        // earlier read late never reaches the window the current one waits at.
        const auto* e = static_cast<const xcb_selection_notify_event_t*>(message);
        if (drainRetired(e->requestor, e->property))
            return;
        Slot* slot = slotForRequestor(e->requestor);
        if (slot && !slot->incremental && slot->atom == e->selection && e->target == m_utf8 &&
            (e->property == slot->property || e->property == XCB_NONE))
            answered(*slot, e->property);
    } else if (type == XCB_SELECTION_REQUEST) {
        handOver(message);
    } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto* e = static_cast<const xcb_property_notify_event_t*>(message);
        if (e->state != XCB_PROPERTY_NEW_VALUE)
            return;
        if (drainRetired(e->window, e->atom))
            return;
        if (Slot* slot = slotForRequestor(e->window);
            slot && slot->incremental && e->atom == slot->property)
            partArrived(*slot);
    }
}

void X11Selections::ownerChanged(Slot& slot, uint32_t owner, uint32_t time)
{
    if (owner == XCB_NONE) {
        slot.owner = XCB_NONE;
        finish(slot, {});
        return;
    }
    if (owner == m_window) { // what setOwnText put there
        slot.owner = owner;
        finish(slot, {SelectionContent::State::Text, QString::fromUtf8(slot.own)});
        return;
    }
    // The toolkit of this process answers from memory; asked through the X
    // server it would answer only once this thread is free again.
    const Which which = &slot == &m_slots[Clipboard] ? Clipboard : Primary;
    if (m_local) {
        if (const std::optional<SelectionContent> own = m_local(which)) {
            slot.owner = owner;
            finish(slot, *own);
            return;
        }
    }
    startRead(slot, owner, time);
}

void X11Selections::startRead(Slot& slot, uint32_t owner, uint32_t time)
{
    dropRequestor(slot);
    destroyRetired(false);
    slot.requestor = xcb_generate_id(m_connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, slot.requestor, m_root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    slot.reading = true;
    slot.waitedOut = false;
    slot.owner = owner;
    slot.requestTime = time;
    slot.property = m_property;
    slot.incremental = false;
    slot.data.clear();
    slot.deadline = Clock::now() + m_bound;
    slot.lateDeadline = Clock::now() + std::max(m_bound, kLateBound);
    slot.timer->start(m_bound);
    xcb_convert_selection(m_connection, slot.requestor, slot.atom, m_utf8, slot.property, time);
    xcb_flush(m_connection);
}

void X11Selections::answered(Slot& slot, uint32_t property)
{
    if (property == XCB_NONE) {
        finish(slot, {SelectionContent::State::NoText, {}});
        return;
    }
    // Deleting the property tells an owner that sends in parts to go on.
    Freed<xcb_get_property_reply_t> reply{
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 1, slot.requestor, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxBytes / 4),
                               nullptr)};
    if (!reply) {
        finish(slot, {SelectionContent::State::NoText, {}});
        return;
    }
    if (reply->bytes_after > 0) {
        finish(slot, {SelectionContent::State::TooLong, {}});
        return;
    }
    if (reply->type == m_incr) {
        slot.incremental = true;
        xcb_flush(m_connection);
        return;
    }
    const QByteArray data(static_cast<const char*>(xcb_get_property_value(reply.p)),
                          xcb_get_property_value_length(reply.p));
    finish(slot, {SelectionContent::State::Text, decoded(data, reply->type)});
}

void X11Selections::partArrived(Slot& slot)
{
    Freed<xcb_get_property_reply_t> reply{
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 1, slot.requestor, slot.property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxBytes / 4),
                               nullptr)};
    if (!reply) {
        finish(slot, {SelectionContent::State::NoText, {}});
        return;
    }
    const int length = xcb_get_property_value_length(reply.p);
    if (length == 0) { // the last part
        finish(slot, {SelectionContent::State::Text, decoded(slot.data, reply->type)});
        return;
    }
    if (slot.data.size() + length > kMaxBytes) {
        finish(slot, {SelectionContent::State::TooLong, {}});
        return;
    }
    slot.data.append(static_cast<const char*>(xcb_get_property_value(reply.p)), length);
    xcb_flush(m_connection);
}

void X11Selections::finish(Slot& slot, const SelectionContent& content)
{
    slot.reading = false;
    slot.waitedOut = false;
    slot.incremental = false;
    slot.data.clear();
    dropRequestor(slot);
    if (slot.timer)
        slot.timer->stop();
    slot.content = content;
    slot.lastOwner = slot.owner;
    // Only a change of owner the server reported is news; without those
    // reports every look reads, and a signal would only start another look.
    if (reportsChanges()) {
        const int which = &slot == &m_slots[Clipboard] ? Clipboard : Primary;
        QMetaObject::invokeMethod(
            this, [this, which] { emit changed(which); }, Qt::QueuedConnection);
    }
}

void X11Selections::timedOut(Slot& slot)
{
    // Not asked again until the selection changes (or, without change
    // reports, until another program owns it).
    finish(slot, {SelectionContent::State::NoAnswer, {}});
}

void X11Selections::waitedOut(Slot& slot)
{
    // Whoever looks from now on gets NoAnswer at once; the read itself goes
    // on, and its answer replaces that.
    slot.waitedOut = true;
    slot.content = {SelectionContent::State::NoAnswer, {}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(slot.lateDeadline - Clock::now());
    slot.timer->start(std::max(left, std::chrono::milliseconds(0)));
}

void X11Selections::waitFor(Slot& slot)
{
    while (slot.reading && !slot.waitedOut) {
        drain();
        if (!slot.reading)
            break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(slot.deadline - Clock::now());
        if (xcb_connection_has_error(m_connection) || (left.count() <= 0 && !reportsChanges())) {
            timedOut(slot);
            break;
        }
        if (left.count() <= 0) {
            waitedOut(slot);
            break;
        }
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&fd, 1, int(left.count()) + 1);
    }
}

SelectionContent X11Selections::content(Which which)
{
    Slot& slot = m_slots[size_t(which)];
    if (reportsChanges()) {
        // The server sends the events before the reply to a request made
        // after them: a change of owner made before this look is seen now.
        currentOwner(slot);
        drain();
    } else if (!slot.reading) {
        const uint32_t owner = currentOwner(slot);
        const bool unanswered =
            slot.content.state == SelectionContent::State::NoAnswer && owner == slot.lastOwner;
        if (!unanswered)
            ownerChanged(slot, owner, XCB_CURRENT_TIME);
    }
    if (slot.reading && !slot.waitedOut)
        waitFor(slot);
    // Events that came with the replies are not announced by the socket.
    QMetaObject::invokeMethod(this, &X11Selections::drain, Qt::QueuedConnection);
    return slot.content;
}

void X11Selections::setOwnText(Which which, const QString& text)
{
    Slot& slot = m_slots[size_t(which)];
    if (slot.timer)
        slot.timer->stop();
    slot.reading = false;
    slot.waitedOut = false;
    slot.incremental = false;
    dropRequestor(slot);
    slot.own = text.toUtf8();
    // The current time: a time of this process's own could lie before the
    // last change, and the server would ignore the request.
    xcb_set_selection_owner(m_connection, m_window, slot.atom, XCB_CURRENT_TIME);
    slot.owner = currentOwner(slot);
    slot.lastOwner = slot.owner;
    slot.content = slot.owner == m_window ? SelectionContent{SelectionContent::State::Text, text}
                                          : SelectionContent{};
    QMetaObject::invokeMethod(this, &X11Selections::drain, Qt::QueuedConnection);
}

void X11Selections::handOver(const void* message)
{
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    const Slot* slot = nullptr;
    for (const Slot& s : m_slots)
        if (s.atom == request->selection && request->owner == m_window)
            slot = &s;
    // ICCCM: an old client names no property; the target is the place then.
    const uint32_t property = request->property ? request->property : request->target;
    bool given = false;
    if (slot && request->target == m_targets) {
        const uint32_t offered[] = {m_targets, m_utf8, XCB_ATOM_STRING, m_text};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                            XCB_ATOM_ATOM, 32, 4, offered);
        given = true;
    } else if (slot && (request->target == m_utf8 || request->target == m_text ||
                        request->target == XCB_ATOM_STRING)) {
        const QByteArray data = request->target == XCB_ATOM_STRING
                                    ? QString::fromUtf8(slot->own).toLatin1()
                                    : slot->own;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor, property,
                            request->target == m_text ? m_utf8 : request->target, 8,
                            uint32_t(data.size()), data.constData());
        given = true;
    }
    // An event is sent as 32 bytes, more than this one has.
    union {
        xcb_selection_notify_event_t notify;
        char bytes[32];
    } event{};
    xcb_selection_notify_event_t& notify = event.notify;
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = given ? property : uint32_t(XCB_NONE);
    xcb_send_event(m_connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, event.bytes);
    xcb_flush(m_connection);
}

} // namespace zelpho
