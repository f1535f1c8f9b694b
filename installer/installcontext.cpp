#include "installer/installcontext.h"

#include "shared/platform.h"

namespace zelpho::installer {

InstallContext InstallContext::forProgram(const QString& programDir, const QString& home,
                                          const QString& xdgConfigHome)
{
    InstallContext ctx;
    ctx.home = home;
    ctx.installDir = platform::installationFolder(programDir);
    ctx.resourcesDir = platform::installerResourcesFolder(programDir);
    ctx.toolPath = platform::defaultsToolPath(ctx.installDir);
    ctx.settingsDir =
        chooseSettingsFolders(ctx.installDir, userMayWrite(ctx.installDir), home, xdgConfigHome)
            .own;
    return ctx;
}

SettingsFolders InstallContext::settingsFolders() const
{
    return {installDir, settingsDir.isEmpty() ? installDir : settingsDir};
}

QString InstallContext::servicesFolder() const
{
    return platform::userServicesFolder(home);
}

QString InstallContext::applicationsFolder() const
{
    return platform::applicationsFolder(home);
}

} // namespace zelpho::installer
