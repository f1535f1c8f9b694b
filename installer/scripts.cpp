#include "installer/scripts.h"

#include "shared/platform.h"
#include "shared/text.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace zelpho::installer {
namespace {
constexpr int kScriptTimeoutMs = 60000;

// The scripts see a fixed PATH of system folders and little else of the
// caller's environment, so a program of the same name put first on the
// user's PATH (a fake `id`) cannot answer for the system.
QProcessEnvironment scriptEnvironment()
{
    const QProcessEnvironment caller = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    for (const char* name : {"HOME", "USER", "LOGNAME", "LANG", "LC_ALL", "LC_CTYPE", "TMPDIR"}) {
        const QString key = QString::fromLatin1(name);
        if (caller.contains(key))
            env.insert(key, caller.value(key));
    }
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    return env;
}
} // namespace

QString runInstallerScript(const InstallContext& ctx, const QString& name, const QStringList& args)
{
    const platform::ScriptInvocation how = platform::installerScript(ctx.resourcesDir, name, args);
    if (how.program.isEmpty())
        return {};

    // The scripts take no arguments; the folders they may touch come with the
    // environment, so they act on the same folders as the procedure does.
    QProcessEnvironment env = scriptEnvironment();
    env.insert(QStringLiteral("ZELPHO_SERVICES_DIR"), ctx.servicesFolder());
    env.insert(QStringLiteral("ZELPHO_APPLICATIONS_DIR"), ctx.applicationsFolder());
    env.insert(QStringLiteral("ZELPHO_INSTALL_DIR"), ctx.installDir);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(how.program, how.arguments);
    if (!process.waitForStarted(kScriptTimeoutMs))
        return {};
    if (!process.waitForFinished(kScriptTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString AdminRight(const InstallContext& ctx, const QStringList& args)
{
    return runInstallerScript(ctx, QStringLiteral("AdminRight"), args);
}

QString DateienLoeschenScript(const InstallContext& ctx, const QStringList& args)
{
    return runInstallerScript(ctx, QStringLiteral("DateienLoeschenScript"), args);
}

QString LoescheZelphoAppScript(const InstallContext& ctx, const QStringList& args)
{
    return runInstallerScript(ctx, QStringLiteral("LoescheZelphoAppScript"), args);
}

bool isPass(const QString& result)
{
    return equalsNoCase(result, QStringLiteral("PASS"));
}

} // namespace zelpho::installer
