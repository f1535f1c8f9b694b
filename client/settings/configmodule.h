#pragma once

#include "client/settings/configdialog.h"

#include <functional>

class QObject;
class QWidget;

// The configuration dialog and its password prompt for the client, through a
// module of their own (libzelpho-settings-ui.so): they are opened from the
// menu, the tray or a first start without usable settings, so a client that
// starts with its settings in order loads none of their code. The first
// opening loads the module; a module that cannot be loaded is said in a
// message box.
namespace zelpho {

// As openConfigurationGate (passwordprompt.h): the password first where one
// is set, then the dialog; returns when everything is closed.
void openConfigurationThroughModule(QWidget* parent, Settings& settings,
                                    const ConfigEnvironment& env);

// The dialog alone, modally (a start whose settings are not usable).
void runConfigDialogThroughModule(QWidget* parent, Settings& settings,
                                  const ConfigEnvironment& env);

// Whether `object` is a configuration dialog (Config), from the module or
// made by the program itself.
bool isConfigDialog(const QObject* object);

// The configuration dialog among `window`'s children, or null.
QWidget* configDialogOf(const QObject& window);

// Runs `slot` whenever `dialog` (a configuration dialog) has applied the
// shortcuts; once per dialog, however often it is asked. `context` ends the
// connection when it goes.
void onShortcutsApplied(QObject* dialog, QObject* context, std::function<void()> slot);

// The dialog's line about where the shortcuts live (Config::setShortcutPlace)
// for a dialog of the module; a dialog can only be open when the module is
// loaded, so it is never loaded for this.
void setShortcutPlace(QObject* dialog, const QString& text);

} // namespace zelpho
