#include "installer/defaultconfig.h"

#include "shared/macroman.h"
#include "shared/savefile.h"
#include "shared/settings.h"
#include "shared/settingsfile.h"
#include "shared/text.h"

#include <QDir>
#include <QFileInfo>

namespace zelpho::installer {
namespace {
bool german(const QString& language)
{
    return equalsNoCase(language, QStringLiteral("Deutsch"));
}
} // namespace

Settings defaultConfigSettings(const QString& language)
{
    Settings s;
    InitConfigData(s);
    // Two lines differ from the client's own defaults: "Nein" selects the
    // configured-user login, where the client's empty value sends nothing,
    // and there is no outgoing rule where the client starts with "0".
    s.pub_AnonymLogin = BoolInText(false);
    s.pub_AKZgehend1.clear();
    s.pub_Sprache = language;
    return s;
}

QByteArray defaultConfigBytes(const QString& language)
{
    return configFileBytes(defaultConfigSettings(language), WindowPosition{});
}

QStringList defaultConfigLines(const QString& language)
{
    return splitLines(macroman::decode(defaultConfigBytes(language)));
}

QString keptConfigMessage(const QString& language)
{
    return german(language)
               ? QStringLiteral("Vorhandene Zelpho Konfigurations-Datei wurde nicht überschrieben!")
               : QStringLiteral("Existing Zelpho config. file was not replaced");
}

QString configNotWrittenMessage(const QString& language, const QString& reason)
{
    return german(language)
               ? QStringLiteral("Die Zelpho Konfigurations-Datei konnte nicht geschrieben werden "
                                "(%1).")
                     .arg(reason)
               : QStringLiteral("Could not write the Zelpho config. file (%1).").arg(reason);
}

void WriteConfigFile(const QString& installDir, const QString& language, const MessageSink& message)
{
    const QString path = QDir(installDir).filePath(kConfigFileName);
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) {
        message(keptConfigMessage(language));
        return;
    }
    QString error;
    if (!saveFileAtomically(path, defaultConfigBytes(language), FileAccess::Default, &error))
        message(configNotWrittenMessage(language, error));
}

void WriteConfigFile(const SettingsFolders& folders, const QString& language,
                     const MessageSink& message)
{
    if (folders.folderToRead(kConfigFileName) != folders.own) {
        message(keptConfigMessage(language));
        return;
    }
    QString error;
    if (!folders.prepareOwn(&error)) {
        message(configNotWrittenMessage(language, error));
        return;
    }
    WriteConfigFile(folders.own, language, message);
}

} // namespace zelpho::installer
