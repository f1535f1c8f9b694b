#pragma once

#include "shared/services.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// The system-wide shortcuts of the four services as the Hotkey page and the
// installer registered them in the `pbs` domain, key `NSServicesStatus`.
namespace zelpho {

enum ShortcutModifier : unsigned {
    ModShift = 1,
    ModControl = 2,
    ModAlt = 4,
    ModSuper = 8, // "Command" on the product's home system
};

struct KeyEquivalent
{
    unsigned modifiers = 0; // ShortcutModifier bits
    char32_t key = 0;       // the character, letters in upper case
    friend bool operator==(const KeyEquivalent&, const KeyEquivalent&) = default;
};

struct GlobalShortcut
{
    Action action = Action::Dial;
    KeyEquivalent keys;
    friend bool operator==(const GlobalShortcut&, const GlobalShortcut&) = default;
};

// A registered shortcut the client does not hold, and why.
struct RefusedShortcut
{
    enum class Reason {
        Taken,      // another program holds the combination
        Typing,     // without Super and with fewer than two of Control, Alt and Shift
        Duplicate,  // a service before it in the table has the same combination
        NoKey,      // the keyboard has no key for it
        Unreadable, // the registered value names no key
    };
    Action action = Action::Dial;
    Reason reason = Reason::Taken;
    KeyEquivalent keys;           // not for Unreadable
    Action holder = Action::Dial; // for Duplicate: the service that keeps it
    friend bool operator==(const RefusedShortcut&, const RefusedShortcut&) = default;
};

// One registered value, e.g. `{ "key_equivalent" ="^@\U0057"; }`: "^" Control,
// "@" Command, "~" Option, "$" Shift, then the key as `\UXXXX` or as the
// character itself. Nothing for an empty key equivalent (the shortcut is
// switched off) or a value that is not of this form.
std::optional<KeyEquivalent> parseKeyEquivalent(const QString& value);

// The four services' entries of `NSServicesStatus`, in the table's order;
// services without a usable entry are left out. Entry names are matched with
// or without the double quotes the registration line puts around them. An
// entry whose value names no key is added to `unreadable` (one switched off
// with an empty key equivalent is not).
std::vector<GlobalShortcut>
shortcutsFromServicesStatus(const QJsonObject& status,
                            std::vector<RefusedShortcut>* unreadable = nullptr);

// Reads the `defaults` stand-in's store of this user. False with `error` set
// when the store exists but cannot be read; no store means no shortcuts.
bool readRegisteredShortcuts(std::vector<GlobalShortcut>* out, QString* error,
                             std::vector<RefusedShortcut>* unreadable = nullptr);

// True with Super, or with at least two of Control, Alt and Shift: anything
// less is what the user types and uses in every program (Control+V pastes),
// and held system-wide it would be taken away from all of them.
bool mayHoldSystemWide(const KeyEquivalent& keys);

// Leaves in `shortcuts` those that may be held system-wide, each combination
// once (the first service in the table's order keeps it), and returns the
// others with the reason.
std::vector<RefusedShortcut> sortOutUnholdable(std::vector<GlobalShortcut>* shortcuts);

// One line that names every refused shortcut with its reason, e.g.
// "Tastenkürzel Strg+Super+W ist von einem anderen Programm belegt".
QString refusalMessage(const std::vector<RefusedShortcut>& refused, bool english);

// "Strg+Super+W" / "Ctrl+Super+W", as the user finds the keys; a key that is
// no visible character is written as U+XXXX.
QString shortcutText(const KeyEquivalent& keys, bool english);

} // namespace zelpho
