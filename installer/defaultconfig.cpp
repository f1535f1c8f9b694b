#include "installer/defaultconfig.h"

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

QStringList defaultConfigLines(const QString& language)
{
    const QString ja = BoolInText(true);
    QStringList lines;
    lines << QString()                   // 1 user
          << QString()                   // 2 password (Base64 of nothing)
          << QStringLiteral("5104")      // 3 port
          << QString() << QString()      // 4, 5 servers
          << QString()                   // 6 server line
          << QStringLiteral("Nein")      // 7 anonymous login
          << QStringLiteral("Ja")        // 8 log in as the system user
          << QStringLiteral("0")         // 9 outside-line code
          << QString() << QString() << QString() // 10-12 area code, switchboard, extension
          << QString() << QString()      // 13, 14 outgoing rules
          << QStringLiteral("50") << QStringLiteral("70") // 15, 16 window position
          << QStringLiteral("Nein");     // 17 start minimised
    for (int digit = 1; digit <= 9; ++digit)
        lines << ja;                     // 18-26 in-house digits
    lines << language                    // 27
          << QString();                  // 28 configuration password
    for (int i = 0; i < 8; ++i)
        lines << ja;                     // 29-36 Command and Control for all four services
    lines << QStringLiteral("W") << QStringLiteral("A") << QStringLiteral("T")
          << QStringLiteral("Z");        // 37-40 keys
    return lines;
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

void WriteConfigFile(const QString& installDir, const QString& language,
                     const MessageSink& message)
{
    const QString path = QDir(installDir).filePath(kConfigFileName);
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) {
        message(keptConfigMessage(language));
        return;
    }
    QString error;
    if (!saveFileAtomically(path, encodeLines(defaultConfigLines(language)), FileAccess::Default,
                            &error))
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
