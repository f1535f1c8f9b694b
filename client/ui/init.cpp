#include "client/settings/configmodule.h"
#include "client/ui/startup.h"
#include "shared/widgets/messagebox.h"

namespace zelpho {

void init(Settings& s, const ConfigEnvironment& env, QWidget* parent)
{
    readSettingsFiles(s, env.settingsFolders());
    // Without a word the user would find an empty set-up and not know that
    // the administrator's file is there for them.
    if (const QString locked = unreadableAdministratorsFile(env.settingsFolders());
        !locked.isEmpty())
        showMessage(parent, s.isEnglish()
                                ? QStringLiteral("The administrator's settings file %1 cannot be "
                                                 "read by you. Ask the administrator to make it "
                                                 "readable for all users, or enter your own "
                                                 "settings.")
                                      .arg(locked)
                                : QStringLiteral("Die Einstellungsdatei des Administrators %1 ist "
                                                 "für Sie nicht lesbar. Bitten Sie den "
                                                 "Administrator, sie für alle Benutzer lesbar zu "
                                                 "machen, oder geben Sie eigene Einstellungen "
                                                 "ein.")
                                      .arg(locked));
    if (settingsUsable(s))
        return;
    runConfigDialogThroughModule(parent, s, env);
}

} // namespace zelpho
