#include "installer/procedure.h"

#include "installer/copytree.h"
#include "installer/scripts.h"
#include "shared/services.h"
#include "shared/shell.h"
#include "shared/shortcuts.h"

#include <QDir>

namespace zelpho::installer {

QStringList installerShortcutCommands()
{
    QStringList lines;
    for (const Service* s : servicesInInstallerOrder())
        lines << ShortCutCommand(serviceIdentifier(*s), kInstallerModifiers,
                                 QLatin1String(s->installerKeyCode));
    return lines;
}

void runInstallation(const InstallContext& ctx, const QString& language, const MessageSink& message)
{
    if (!isPass(AdminRight(ctx))) {
        message(kNoAdminMessage);
        return;
    }

    // Their results do not matter: the copy below replaces the bundles anyway.
    DateienLoeschenScript(ctx);
    LoescheZelphoAppScript(ctx);

    const QString services = ctx.servicesFolder();
    for (const Service* s : servicesInInstallerOrder()) {
        const QString source = QDir(ctx.installDir).filePath(bundleFolderName(*s));
        if (!QFileInfo(services).isDir())
            QDir().mkpath(services);
        CopyFileOrFolder(source, services);
    }

    WriteConfigFile(ctx.settingsFolders(), language, message);

    for (const QString& line : installerShortcutCommands())
        runShellLine(line, ctx.toolPath);

    message(kInstalledMessage);
}

} // namespace zelpho::installer
