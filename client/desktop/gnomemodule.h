#pragma once

#include "client/desktop/gnomekeybindings.h"
#include "client/desktop/gnomesettings.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// GNOME's settings as the client reaches them: through the shortcuts module
// (GIO), loaded the first time a GNOME desktop asks for it, so a client on any
// other desktop never loads GIO. The module is the one `zelpho
// --forget-shortcuts` runs from; gnomesettings.h says what each call does.
namespace zelpho {

class GnomeSettingsModule
{
public:
    // Loads the module `file` (see loadModuleBesideCode); `error` says why
    // when it cannot.
    explicit GnomeSettingsModule(const char* file);

    bool loaded() const { return m_available != nullptr; }
    const QString& error() const { return m_error; }

    // False also where the module is not loaded.
    bool keybindingsAvailable() const;
    // Where the module is not loaded: nothing written, the error.
    GnomeKeybindingsResult applyKeybindings(const std::vector<GnomeKeybinding>& own) const;
    std::optional<std::chrono::milliseconds> keyRepeatDelay() const;

private:
    bool (*m_available)() = nullptr;
    void (*m_apply)(const std::vector<GnomeKeybinding>*, GnomeKeybindingsResult*) = nullptr;
    long long (*m_repeatDelay)() = nullptr; // milliseconds, -1: not set
    QString m_error;
};

} // namespace zelpho
