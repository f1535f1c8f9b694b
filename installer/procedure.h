#pragma once

#include "installer/defaultconfig.h"
#include "installer/installcontext.h"

#include <QString>
#include <QStringList>

#include <array>

namespace zelpho::installer {

inline const QString kNoAdminMessage =
    QStringLiteral("Sie benötigen zur Installation admin-Rechte. Installation fehlgeschlagen.");
inline const QString kInstalledMessage = QStringLiteral("Zelpho wurde installiert.");

// The service bundles, in the order they are copied.
inline const std::array<QString, 4> kWorkflowBundles{{
    QStringLiteral("ZelphoWaehlen.workflow"),
    QStringLiteral("ZelphoAbheben.workflow"),
    QStringLiteral("ZelphoTrennen.workflow"),
    QStringLiteral("ZelphoClipboard.workflow"),
}};

// The installer registers Control+Command with W, A, T, Z, in the order
// dial, answer, hang up, dial from clipboard.
struct InstallerShortcut
{
    QString workflow;
    QString keyCode;
};
inline const std::array<InstallerShortcut, 4> kInstallerShortcuts{{
    {QStringLiteral("ZelphoWaehlen"), QStringLiteral("57")},
    {QStringLiteral("ZelphoAbheben"), QStringLiteral("41")},
    {QStringLiteral("ZelphoTrennen"), QStringLiteral("54")},
    {QStringLiteral("ZelphoClipboard"), QStringLiteral("5A")},
}};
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
