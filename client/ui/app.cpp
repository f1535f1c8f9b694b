#include "client/ui/app.h"

#include "client/clipboard/systemclipboard.h"
#include "client/ui/window1.h"

namespace zelpho {

App::App(const SettingsFolders& folders)
    : m_clipboard(std::make_unique<SystemClipboard>()),
      m_window(std::make_unique<Window1>(m_settings, folders, *m_clipboard))
{
}

App::~App() = default;

void App::open(bool hidden)
{
    m_window->Event_Open();
    if (hidden)
        m_window->openHidden();
    else
        m_window->show();
}

} // namespace zelpho
