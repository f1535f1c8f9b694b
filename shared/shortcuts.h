#pragma once

#include <QString>

#include <array>

// The command line that registers one service's keyboard shortcut with the
// system's service settings, shared by the client and the installer.
namespace zelpho {

struct ServiceShortcut
{
    QString workflow;     // bundle name without ".workflow"
    QString fallbackCode; // key code used when the key text is not one letter
};

// In the order the client applies them: dial, dial from clipboard, answer, hang up.
inline const std::array<ServiceShortcut, 4> kClientServices{{
    {QStringLiteral("ZelphoWaehlen"), QStringLiteral("57")},
    {QStringLiteral("ZelphoClipboard"), QStringLiteral("57")},
    {QStringLiteral("ZelphoAbheben"), QStringLiteral("41")},
    {QStringLiteral("ZelphoTrennen"), QStringLiteral("54")},
}};

// "(null) - <workflow> - runWorkflowAsService"
QString serviceIdentifier(const QString& workflow);

// The two upper-case hex digits of the letter's code when the key text is one
// letter A-Z (any case), otherwise `fallback` unchanged.
QString ShortCutKeyCode(const QString& key, const QString& fallback);

// Modifier text: "^" for Control, "@" for Command, Control first.
QString ShortCutCommand(const QString& service, const QString& modifiers, const QString& keyCode);

} // namespace zelpho
