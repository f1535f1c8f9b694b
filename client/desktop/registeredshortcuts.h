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

// One registered value, e.g. `{ "key_equivalent" ="^@\U0057"; }`: "^" Control,
// "@" Command, "~" Option, "$" Shift, then the key as `\UXXXX` or as the
// character itself. Nothing for an empty key equivalent (the shortcut is
// switched off) or a value that is not of this form.
std::optional<KeyEquivalent> parseKeyEquivalent(const QString& value);

// The four services' entries of `NSServicesStatus`, in the table's order;
// services without a usable entry are left out. Entry names are matched with
// or without the double quotes the registration line puts around them.
std::vector<GlobalShortcut> shortcutsFromServicesStatus(const QJsonObject& status);

// Reads the `defaults` stand-in's store of this user. False with `error` set
// when the store exists but cannot be read; no store means no shortcuts.
bool readRegisteredShortcuts(std::vector<GlobalShortcut>* out, QString* error);

// False for keys that are typed (no modifier, or Shift alone): held
// system-wide they would swallow the user's typing in every program.
bool mayHoldSystemWide(const KeyEquivalent& keys);

// "Strg+Super+W" / "Ctrl+Super+W", as the user finds the keys.
QString shortcutText(const KeyEquivalent& keys, bool english);

} // namespace zelpho
