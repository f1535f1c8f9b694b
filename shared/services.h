#pragma once

#include "shared/settings.h"

#include <QString>

#include <array>
#include <cstddef>

// The four services, one row each: what they do, the bundle that carries
// them, the settings that hold their shortcut, and how each program names and
// registers them. Every other place that needs the four reads this table; the
// build reads the bundle names out of it as well (shared/CMakeLists.txt), so
// keep each row's action and bundle name together as `Action::X, "Name"`.
namespace zelpho {

enum class Action { Dial, DialClipboard, Answer, HangUp };

struct Service
{
    Action action;
    const char* bundle;           // folder "<bundle>.workflow"; service "(null) - <bundle> - ..."
    bool Settings::*command;      // "Command" ticked on the Hotkey page
    bool Settings::*control;      // "Control" ticked
    QString Settings::*key;       // the key's text
    const char* fallbackKeyCode;  // registered when the key text is not one letter
    const char* installerKeyCode; // the installer registers Control+Command with this
    int installerOrder;           // the installer copies and registers in this order
    const char* clipboardCommand; // what the bundle puts after ":%"; empty: the text itself
    const char* button;           // the main window's button
    const char* hotkeyName;       // the Hotkey page's controls: "<name>CMD", "<name>Ctrl", ...
    const char* captionGerman;    // the Hotkey page's column heading
    const char* captionEnglish;
};

// In the order the Hotkey page stores and registers them.
inline constexpr std::array<Service, 4> kServices{{
    {Action::Dial, "ZelphoWaehlen", &Settings::pub_WahlCMD, &Settings::pub_WahlCTRL,
     &Settings::pub_WahlTaste, "57", "57", 0, "", "btnWahl", "Wahl", "Wählen", "Dial"},
    {Action::DialClipboard, "ZelphoClipboard", &Settings::pub_ZwischenAblageCMD,
     &Settings::pub_ZwischenAblageCTRL, &Settings::pub_ZwischenAblageTaste, "57", "5A", 3, "",
     "btnClip", "Zwischenablage", "Wahl aus Zwischenablage", "Dial from clipboard"},
    {Action::Answer, "ZelphoAbheben", &Settings::pub_AbhebenCMD, &Settings::pub_AbhebenCTRL,
     &Settings::pub_AbhebenTaste, "41", "41", 1, "a", "btnAbheben", "Abheben", "Abheben", "Answer"},
    {Action::HangUp, "ZelphoTrennen", &Settings::pub_TrennenCMD, &Settings::pub_TrennenCTRL,
     &Settings::pub_TrennenTaste, "54", "54", 2, "t", "btnTrennen", "Trennen", "Trennen",
     "Disconnect"},
}};

constexpr const Service& service(Action action)
{
    for (const Service& s : kServices)
        if (s.action == action)
            return s;
    return kServices[0];
}

// The rows in the order the installer copies the bundles and registers the
// shortcuts: dial, answer, hang up, dial from clipboard.
constexpr std::array<const Service*, kServices.size()> servicesInInstallerOrder()
{
    std::array<const Service*, kServices.size()> ordered{};
    for (const Service& s : kServices)
        ordered[static_cast<std::size_t>(s.installerOrder)] = &s;
    return ordered;
}

// "(null) - <bundle> - runWorkflowAsService", the name the shortcut registers.
QString serviceIdentifier(const Service& service);
// "<bundle>.workflow", the bundle's folder in the installation and services folders.
QString bundleFolderName(const Service& service);

} // namespace zelpho
