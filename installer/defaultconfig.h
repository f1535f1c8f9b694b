#pragma once

#include "shared/settingsfolder.h"

#include <QString>
#include <QStringList>

#include <functional>

// The settings file the installer leaves for the client: complete defaults,
// written only where no settings file exists yet.
namespace zelpho::installer {

using MessageSink = std::function<void(const QString& text)>;

// The 40 values, line 27 being `language`.
QStringList defaultConfigLines(const QString& language);

// Messages follow the language: German when it is "Deutsch", else English.
QString keptConfigMessage(const QString& language);
QString configNotWrittenMessage(const QString& language, const QString& reason);

// Writes "ZelphoConfig.txt" into `installDir` unless an item of that name is
// there already; that case, and a write that fails, each give one message.
void WriteConfigFile(const QString& installDir, const QString& language,
                     const MessageSink& message);

// The same for the user's own folder (made 0700 when missing). On a shared
// installation whose administrator left a settings file, that file stays
// every user's starting point: nothing is written, and the message says the
// existing file was kept.
void WriteConfigFile(const SettingsFolders& folders, const QString& language,
                     const MessageSink& message);

} // namespace zelpho::installer
