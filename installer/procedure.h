#pragma once

#include "installer/defaultconfig.h"
#include "installer/installcontext.h"

#include <QString>
#include <QStringList>

namespace zelpho::installer {

inline const QString kNoAdminMessage =
    QStringLiteral("Sie benötigen zur Installation admin-Rechte. Installation fehlgeschlagen.");
inline const QString kInstalledMessage = QStringLiteral("Zelpho wurde installiert.");

// The installer registers every service with Control+Command and the
// service's fixed key (the table in shared/services.h), in the order it copies
// the bundles: dial, answer, hang up, dial from clipboard.
inline const QString kInstallerModifiers = QStringLiteral("^@");

// The four command lines, in the order they are run.
QStringList installerShortcutCommands();

// The whole installation: administrator check, clean-up scripts, copying the
// service bundles, the default settings file, the shortcuts, and the closing
// message. `language` is the window's language choice ("Deutsch" or
// "English"); it only decides line 27 and the settings file's message.
void runInstallation(const InstallContext& ctx, const QString& language,
                     const MessageSink& message);

} // namespace zelpho::installer
