#pragma once

#include <QString>

// The command line that registers one service's keyboard shortcut with the
// system's service settings, shared by the client and the installer.
namespace zelpho {

// "(null) - <workflow> - runWorkflowAsService"
QString serviceIdentifier(const QString& workflow);

// The two upper-case hex digits of the letter's code when the key text is one
// letter A-Z (any case), otherwise `fallback` unchanged.
QString ShortCutKeyCode(const QString& key, const QString& fallback);

// Modifier text: "^" for Control, "@" for Command, Control first.
QString ShortCutCommand(const QString& service, const QString& modifiers, const QString& keyCode);

// The modifier text for the Hotkey page's two boxes: "^" for Control, "@" for
// Command, Control first. A shortcut without a modifier would take a plain
// letter away from every program, so with neither box ticked Command is used,
// and `commandForced` tells the caller to tick the Command box and setting.
struct ShortcutModifiers
{
    QString text;
    bool commandForced = false;
};
ShortcutModifiers shortcutModifiers(bool control, bool command);

} // namespace zelpho
