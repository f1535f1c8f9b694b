#include "client/settings/configdialog.h"
#include "client/ui/startup.h"
#include "shared/settingsfile.h"

namespace zelpho {

void init(Settings& s, const ConfigEnvironment& env, QWidget* parent)
{
    readConfigFile(s, env.appDir);
    if (settingsUsable(s))
        return;
    Config dialog(s, env, parent);
    dialog.exec();
}

} // namespace zelpho
