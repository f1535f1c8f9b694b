#pragma once

#include "shared/settings.h"
#include "shared/settingsfolder.h"

#include <QString>

#include <memory>

namespace zelpho {

class SystemClipboard;
class Window1;

// The client as a whole: the settings record, the clipboard and the main
// window, for the settings folders of the user who started it.
class App
{
public:
    explicit App(const SettingsFolders& folders);
    ~App();

    // Runs the main window's start-up sequence and shows it; `hidden`
    // (zelpho --hidden): hidden to the tray, else minimised.
    void open(bool hidden = false);
    Window1& window() { return *m_window; }
    bool german() const { return m_settings.isGerman(); }

private:
    Settings m_settings;
    std::unique_ptr<SystemClipboard> m_clipboard;
    std::unique_ptr<Window1> m_window;
};

} // namespace zelpho
