#pragma once

#include "shared/settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// The settings file the installer leaves for the client: complete defaults,
// written only where no settings file exists yet.
namespace zelpho::installer {

using MessageSink = std::function<void(const QString& text)>;

// The client's defaults with the installer's two differences (lines 7 and 13)
// and `language` on line 27; the file has no routing rows.
Settings defaultConfigSettings(const QString& language);
// The file's exact bytes: 40 lines, each ended by CR, in Mac OS Roman.
QByteArray defaultConfigBytes(const QString& language);
// The same as 40 values.
QStringList defaultConfigLines(const QString& language);

// Messages follow the language: German when it is "Deutsch", else English.
QString keptConfigMessage(const QString& language);
QString configNotWrittenMessage(const QString& language, const QString& reason);

// Writes "ZelphoConfig.txt" into `installDir` unless an item of that name is
// there already; that case, and a write that fails, each give one message.
void WriteConfigFile(const QString& installDir, const QString& language,
                     const MessageSink& message);

} // namespace zelpho::installer
