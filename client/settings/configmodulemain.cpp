// The configuration dialog and its password prompt as a module the client
// loads when the user first opens them (see configmodule.h).
#include "client/settings/configdialog.h"
#include "client/settings/passwordprompt.h"

#define ZELPHO_ENTRY extern "C" __attribute__((visibility("default")))

ZELPHO_ENTRY void zelpho_open_configuration(QWidget* parent, zelpho::Settings* settings,
                                            const zelpho::ConfigEnvironment* env)
{
    zelpho::openConfigurationGate(parent, *settings, *env);
}

ZELPHO_ENTRY void zelpho_run_config_dialog(QWidget* parent, zelpho::Settings* settings,
                                           const zelpho::ConfigEnvironment* env)
{
    zelpho::Config dialog(*settings, *env, parent);
    dialog.exec();
}

// A dialog of this module only: one the program made itself is another class.
ZELPHO_ENTRY void zelpho_set_shortcut_place(QObject* dialog, const QString* text)
{
    if (auto* config = qobject_cast<zelpho::Config*>(dialog))
        config->setShortcutPlace(*text);
}
