#include "client/desktop/x11hotkeys.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcHotkeys, "zelpho.hotkeys", QtWarningMsg)

namespace zelpho {
namespace {

constexpr uint32_t kNumLock = 0xff7f;
constexpr uint32_t kScrollLock = 0xff14;
constexpr uint32_t kSuperL = 0xffeb;
constexpr uint32_t kSuperR = 0xffec;
constexpr uint32_t kAltL = 0xffe9;
constexpr uint8_t kBadAccess = 10;
// The XKB events that say the keyboard's keys may sit elsewhere now.
constexpr uint8_t kXkbNewKeyboardNotify = 0;
constexpr uint8_t kXkbMapNotify = 1;

// The keycodes that produce `keysym`; empty when none does.
std::vector<uint8_t> keycodesOf(xcb_key_symbols_t* symbols, uint32_t keysym)
{
    std::vector<uint8_t> codes;
    if (xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols, keysym)) {
        for (xcb_keycode_t* code = found; *code != XCB_NO_SYMBOL; ++code)
            codes.push_back(*code);
        std::free(found);
    }
    return codes;
}

} // namespace

std::vector<uint16_t> lockCombinations(const ModifierBits& bits)
{
    std::vector<uint16_t> locks;
    for (uint16_t lock : {uint16_t(XCB_MOD_MASK_LOCK), bits.numLock, bits.scrollLock})
        if (lock && !(bits.super & lock) && !(bits.alt & lock))
            locks.push_back(lock);
    std::vector<uint16_t> combinations;
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
        uint16_t mask = 0;
        for (size_t i = 0; i < locks.size(); ++i)
            if (subset & (1u << i))
                mask |= locks[i];
        if (std::find(combinations.begin(), combinations.end(), mask) == combinations.end())
            combinations.push_back(mask);
    }
    return combinations;
}

uint16_t modifierMask(unsigned modifiers, const ModifierBits& bits)
{
    uint16_t mask = 0;
    if (modifiers & ModShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & ModControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & ModAlt) {
        if (!bits.alt)
            return 0;
        mask |= bits.alt;
    }
    if (modifiers & ModSuper) {
        if (!bits.super)
            return 0;
        mask |= bits.super;
    }
    return mask;
}

uint32_t keysymFor(char32_t key)
{
    // Latin-1 keysyms equal the character; letters are named by their lower case.
    if (key >= U'A' && key <= U'Z')
        return key - U'A' + U'a';
    if (key < 0x100)
        return key;
    return 0x01000000u | key;
}

std::unique_ptr<X11Hotkeys> X11Hotkeys::create()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return nullptr;
    return std::unique_ptr<X11Hotkeys>(new X11Hotkeys(connection, screen->root));
}

X11Hotkeys::X11Hotkeys(xcb_connection_t* connection, uint32_t root)
    : m_connection(connection), m_root(root)
{
    static const char kXkb[] = "XKEYBOARD";
    xcb_query_extension_reply_t* xkb = xcb_query_extension_reply(
        m_connection, xcb_query_extension(m_connection, sizeof kXkb - 1, kXkb), nullptr);
    if (xkb) {
        if (xkb->present)
            m_xkbFirstEvent = xkb->first_event;
        std::free(xkb);
    }
    readKeyboard();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Hotkeys::~X11Hotkeys()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
    ungrabAll();
    xcb_flush(m_connection);
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
}

void X11Hotkeys::readKeyboard()
{
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    m_symbols = xcb_key_symbols_alloc(m_connection);
    m_bits = {};
    xcb_get_modifier_mapping_reply_t* map = xcb_get_modifier_mapping_reply(
        m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (!map)
        return;
    const xcb_keycode_t* table = xcb_get_modifier_mapping_keycodes(map);
    const int perModifier = map->keycodes_per_modifier;
    // The modifier bits a key is bound to (NumLock is usually Mod2, Super Mod4,
    // but the keyboard's mapping decides).
    auto bitsOf = [&](uint32_t keysym) {
        uint16_t mask = 0;
        const std::vector<uint8_t> codes = keycodesOf(m_symbols, keysym);
        for (int mod = 0; mod < 8; ++mod)
            for (int k = 0; k < perModifier; ++k) {
                const xcb_keycode_t code = table[mod * perModifier + k];
                if (code && std::find(codes.begin(), codes.end(), code) != codes.end())
                    mask |= uint16_t(1u << mod);
            }
        return mask;
    };
    m_bits.numLock = bitsOf(kNumLock);
    m_bits.scrollLock = bitsOf(kScrollLock);
    m_bits.super = bitsOf(kSuperL);
    if (!m_bits.super)
        m_bits.super = bitsOf(kSuperR);
    m_bits.alt = bitsOf(kAltL);
    // Shift, Lock and Control have bits of their own; a lock key found on
    // one of them is not a lock bit to ignore.
    const uint16_t core = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL;
    m_bits.numLock &= ~core;
    m_bits.scrollLock &= ~core;
    std::free(map);
}

std::vector<RefusedShortcut> X11Hotkeys::setShortcuts(std::vector<GlobalShortcut> shortcuts)
{
    ungrabAll();
    m_grabs.clear();
    std::vector<RefusedShortcut> refused = sortOutUnholdable(&shortcuts);
    for (const GlobalShortcut& shortcut : shortcuts)
        m_grabs.push_back({shortcut, 0, {}, false, false});
    for (const RefusedShortcut& r : grabAll())
        refused.push_back(r);
    m_conflicting.clear();
    for (const RefusedShortcut& r : refused)
        m_conflicting.insert(r.action);
    return refused;
}

std::vector<RefusedShortcut> X11Hotkeys::grabAll()
{
    std::vector<RefusedShortcut> refused;
    const std::vector<uint16_t> locks = lockCombinations(m_bits);
    for (Grab& grab : m_grabs) {
        grab.held = false;
        grab.grabbed = false;
        grab.mask = modifierMask(grab.shortcut.keys.modifiers, m_bits);
        grab.keycodes = keycodesOf(m_symbols, keysymFor(grab.shortcut.keys.key));
        const QString name = shortcutText(grab.shortcut.keys, true);
        if ((grab.shortcut.keys.modifiers && !grab.mask) || grab.keycodes.empty()) {
            refused.push_back(
                {grab.shortcut.action, RefusedShortcut::Reason::NoKey, grab.shortcut.keys, {}});
            continue;
        }
        // Every variant is checked, so a conflict is known here and not in
        // some later, unrelated reply.
        std::vector<xcb_void_cookie_t> cookies;
        for (uint8_t code : grab.keycodes)
            for (uint16_t lock : locks)
                cookies.push_back(xcb_grab_key_checked(m_connection, 0, m_root,
                                                       uint16_t(grab.mask | lock), code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool taken = false;
        for (xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
                taken = taken || error->error_code == kBadAccess;
                std::free(error);
            }
        }
        if (taken) {
            // Half a shortcut would act only with some lock keys on: none of it.
            for (uint8_t code : grab.keycodes)
                for (uint16_t lock : locks)
                    xcb_ungrab_key(m_connection, code, m_root, uint16_t(grab.mask | lock));
            refused.push_back(
                {grab.shortcut.action, RefusedShortcut::Reason::Taken, grab.shortcut.keys, {}});
            continue;
        }
        grab.grabbed = true;
        qCInfo(lcHotkeys).noquote() << "grabbed" << name;
    }
    xcb_flush(m_connection);
    return refused;
}

void X11Hotkeys::ungrabAll()
{
    const std::vector<uint16_t> locks = lockCombinations(m_bits);
    for (Grab& grab : m_grabs) {
        if (!grab.grabbed)
            continue;
        for (uint8_t code : grab.keycodes)
            for (uint16_t lock : locks)
                xcb_ungrab_key(m_connection, code, m_root, uint16_t(grab.mask | lock));
        grab.grabbed = false;
    }
}

void X11Hotkeys::regrab()
{
    m_regrabPending = false;
    ungrabAll();
    readKeyboard();
    // Named once: what was refused before is not named again.
    std::vector<RefusedShortcut> fresh;
    for (const RefusedShortcut& r : grabAll())
        if (m_conflicting.insert(r.action).second)
            fresh.push_back(r);
    if (!fresh.empty())
        emit conflictsFound(fresh);
}

bool X11Hotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (key->event != m_root)
            return false;
        keyEvent(type == XCB_KEY_PRESS, key->detail, key->state, key->time);
        return true;
    }
    const bool mappingChanged =
        (type == XCB_MAPPING_NOTIFY &&
         reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request !=
             XCB_MAPPING_POINTER) ||
        (m_xkbFirstEvent && type == m_xkbFirstEvent &&
         (event->pad0 == kXkbNewKeyboardNotify || event->pad0 == kXkbMapNotify));
    if (mappingChanged && !m_regrabPending) {
        // One change arrives as several events: grab once they are all in.
        m_regrabPending = true;
        QTimer::singleShot(0, this, &X11Hotkeys::regrab);
    }
    return false; // Qt follows the keyboard's changes too
}

void X11Hotkeys::keyEvent(bool press, uint8_t keycode, uint16_t state, uint32_t time)
{
    if (!press) {
        // Matched by the key alone: the modifiers may go up first.
        for (Grab& grab : m_grabs)
            if (std::find(grab.keycodes.begin(), grab.keycodes.end(), keycode) !=
                grab.keycodes.end())
                grab.held = false;
        m_lastReleaseCode = keycode;
        m_lastReleaseTime = time;
        return;
    }
    uint16_t ignored = XCB_MOD_MASK_LOCK | m_bits.numLock | m_bits.scrollLock;
    const uint16_t modifiers = state & 0xff & ~ignored;
    // Without detectable auto-repeat a held key sends release and press with
    // one time stamp; such a press is the key still down.
    const bool repeat = keycode == m_lastReleaseCode && time == m_lastReleaseTime;
    for (Grab& grab : m_grabs) {
        if (!grab.grabbed || grab.mask != modifiers ||
            std::find(grab.keycodes.begin(), grab.keycodes.end(), keycode) == grab.keycodes.end())
            continue;
        const bool act = !grab.held && !repeat;
        grab.held = true;
        if (act) {
            // Not from inside the event filter: the action may open a message box.
            const Action action = grab.shortcut.action;
            QMetaObject::invokeMethod(
                this, [this, action] { emit activated(action); }, Qt::QueuedConnection);
        }
        return;
    }
}

} // namespace zelpho
