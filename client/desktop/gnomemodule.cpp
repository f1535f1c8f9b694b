#include "client/desktop/gnomemodule.h"

#include "client/desktop/gnomesettings.h"
#include "client/remote/modules.h"

namespace zelpho {

GnomeSettingsModule::GnomeSettingsModule(const char* file)
{
    // All three or none: a module of another build lacks one.
    auto* available = moduleSymbol(file, "zelpho_gnome_keybindings_available", &m_error);
    auto* apply =
        available ? moduleSymbol(file, "zelpho_apply_gnome_keybindings", &m_error) : nullptr;
    auto* delay = apply ? moduleSymbol(file, "zelpho_gnome_key_repeat_delay", &m_error) : nullptr;
    if (!delay) {
        m_error = QStringLiteral("GNOME's settings cannot be reached: the module %1 cannot be "
                                 "loaded (%2)")
                      .arg(QString::fromUtf8(file), m_error);
        return;
    }
    m_available = reinterpret_cast<decltype(m_available)>(available);
    m_apply = reinterpret_cast<decltype(m_apply)>(apply);
    m_repeatDelay = reinterpret_cast<decltype(m_repeatDelay)>(delay);
}

bool GnomeSettingsModule::keybindingsAvailable() const
{
    return m_available && m_available();
}

GnomeKeybindingsResult
GnomeSettingsModule::applyKeybindings(const std::vector<GnomeKeybinding>& own) const
{
    GnomeKeybindingsResult result;
    if (m_apply)
        m_apply(&own, &result);
    else
        result.error = m_error;
    return result;
}

std::optional<std::chrono::milliseconds> GnomeSettingsModule::keyRepeatDelay() const
{
    const long long ms = m_repeatDelay ? m_repeatDelay() : -1;
    if (ms < 0)
        return std::nullopt;
    return std::chrono::milliseconds(ms);
}

} // namespace zelpho
