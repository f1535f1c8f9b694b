#include "client/settings/configdialog.h"
#include "client/ui/startup.h"

namespace zelpho {

void init(Settings& s, const ConfigEnvironment& env, QWidget* parent)
{
    readSettingsFiles(s, env.settingsFolders());
    if (settingsUsable(s))
        return;
    Config dialog(s, env, parent);
    dialog.exec();
}

} // namespace zelpho
