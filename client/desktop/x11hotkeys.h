#pragma once

#include "client/desktop/registeredshortcuts.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace zelpho {

// The modifier bits of the keyboard as the X server maps them at the moment.
struct ModifierBits
{
    uint16_t super = 0;
    uint16_t alt = 0;
    uint16_t numLock = 0;
    uint16_t scrollLock = 0;
};

// Every combination of the lock bits a grab must also hold for (CapsLock,
// NumLock, ScrollLock: any of them may be on when the user presses the keys).
std::vector<uint16_t> lockCombinations(const ModifierBits& bits);

// The X modifier mask for a shortcut's modifiers; 0 when one of them has no
// modifier bit in the current mapping.
uint16_t modifierMask(unsigned modifiers, const ModifierBits& bits);

// The keysym that stands for a registered key character.
uint32_t keysymFor(char32_t key);

// System-wide shortcuts on X11: passive key grabs on the root window, seen
// through Qt's native event filter. Exists only where the application runs on
// an X server (also XWayland).
class X11Hotkeys : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // Null when the application has no X11 connection.
    static std::unique_ptr<X11Hotkeys> create();
    ~X11Hotkeys() override;

    // Releases every earlier grab and grabs these. Returns those it does not
    // hold, with the reason: another program holds them, they are no
    // combination to hold system-wide, an earlier service has them, or the
    // keyboard lacks the key. All others are grabbed.
    std::vector<RefusedShortcut> setShortcuts(std::vector<GlobalShortcut> shortcuts);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // A grabbed shortcut was pressed (once per press, however long it is held).
    void activated(zelpho::Action action);
    // A grab made again after a keyboard change found shortcuts it cannot
    // hold now that it held before (another program has them, or the new
    // layout lacks the key).
    void conflictsFound(const std::vector<zelpho::RefusedShortcut>& shortcuts);

private:
    struct Grab
    {
        GlobalShortcut shortcut;
        uint16_t mask = 0;
        std::vector<uint8_t> keycodes;
        bool grabbed = false;
        bool held = false;
    };

    X11Hotkeys(xcb_connection_t* connection, uint32_t root);
    void readKeyboard();
    std::vector<RefusedShortcut> grabAll();
    void ungrabAll();
    void regrab();
    void keyEvent(bool press, uint8_t keycode, uint16_t state, uint32_t time);

    xcb_connection_t* m_connection;
    uint32_t m_root;
    _XCBKeySymbols* m_symbols = nullptr;
    ModifierBits m_bits;
    uint8_t m_xkbFirstEvent = 0;
    std::vector<Grab> m_grabs;
    std::set<Action> m_conflicting;
    bool m_regrabPending = false;
    uint8_t m_lastReleaseCode = 0;
    uint32_t m_lastReleaseTime = 0;
};

} // namespace zelpho
