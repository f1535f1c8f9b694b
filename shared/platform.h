#pragma once

#include <QString>
#include <QStringList>

// What differs between the product's home system and the others, chosen here
// and nowhere else.
namespace zelpho::platform {

// The folders whose programs come first when running a shortcut command
// (runShellLine reaches them through links, whatever their names): on a
// system without its own `defaults` tool, the program's folder, which holds
// the stand-in that comes with the product.
QStringList defaultsToolPath(const QString& programDir);

} // namespace zelpho::platform

namespace zelpho::platform {

// The installer's folders, found from the folder that holds its executable.
// On the product's home system the executable sits inside an application
// bundle (<folder>/<Installer>.app/Contents/MacOS); elsewhere it sits at the
// top of the installation folder itself.
QString installationFolder(const QString& installerProgramDir);
QString installerResourcesFolder(const QString& installerProgramDir);

// Where the installer puts the service bundles for the user whose home
// folder is `home`, and where an earlier client may have been put by hand.
QString userServicesFolder(const QString& home);
QString applicationsFolder(const QString& home);

// How to run one of the installer's scripts with `args`: the compiled
// AppleScript "<name>.scpt" where the system has a runner for it, otherwise
// an executable file "<name>" in the resources folder. An empty program means
// there is no script of that name to run.
struct ScriptInvocation
{
    QString program;
    QStringList arguments;
};
ScriptInvocation installerScript(const QString& resourcesDir, const QString& name,
                                 const QStringList& args);

} // namespace zelpho::platform
