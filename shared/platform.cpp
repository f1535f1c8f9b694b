#include "shared/platform.h"

#include <QDir>
#include <QFileInfo>

namespace zelpho::platform {

QStringList defaultsToolPath(const QString& programDir)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(programDir);
    return {};
#else
    return {programDir};
#endif
}

} // namespace zelpho::platform

namespace zelpho::platform {

QString installationFolder(const QString& installerProgramDir)
{
#ifdef Q_OS_MACOS
    return QDir::cleanPath(installerProgramDir + QStringLiteral("/../../.."));
#else
    return QDir::cleanPath(installerProgramDir);
#endif
}

QString installerResourcesFolder(const QString& installerProgramDir)
{
#ifdef Q_OS_MACOS
    return QDir::cleanPath(installerProgramDir + QStringLiteral("/../Resources"));
#else
    return QDir::cleanPath(installerProgramDir + QStringLiteral("/Resources"));
#endif
}

QString userServicesFolder(const QString& home)
{
#ifdef Q_OS_MACOS
    return QDir::cleanPath(home + QStringLiteral("/Library/Services"));
#else
    return QDir::cleanPath(home + QStringLiteral("/.local/share/Zelpho/Services"));
#endif
}

QString applicationsFolder(const QString& home)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(home);
    return QStringLiteral("/Applications");
#else
    return QDir::cleanPath(home + QStringLiteral("/Applications"));
#endif
}

QString userSettingsFolder(const QString& home, const QString& xdgConfigHome)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(xdgConfigHome);
    return QDir::cleanPath(home + QStringLiteral("/Library/Application Support/Zelpho"));
#else
    // The base directory rules: a relative value is invalid and ignored.
    const QString base =
        QDir::isAbsolutePath(xdgConfigHome) ? xdgConfigHome : home + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/Zelpho"));
#endif
}

ScriptInvocation installerScript(const QString& resourcesDir, const QString& name,
                                 const QStringList& args)
{
    const QDir dir(resourcesDir);
#ifdef Q_OS_MACOS
    const QString compiled = dir.filePath(name + QStringLiteral(".scpt"));
    if (QFileInfo(compiled).isFile())
        return {QStringLiteral("/usr/bin/osascript"), QStringList{compiled} + args};
#endif
    const QFileInfo executable(dir.filePath(name));
    if (executable.isFile() && executable.isExecutable())
        return {executable.absoluteFilePath(), args};
    return {};
}

} // namespace zelpho::platform

namespace zelpho::platform {

QByteArray qtPlatformFor(const QByteArray& sessionType, const QByteArray& display,
                         const QByteArray& chosenPlatform)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(sessionType);
    Q_UNUSED(display);
    Q_UNUSED(chosenPlatform);
    return {};
#else
    if (!chosenPlatform.trimmed().isEmpty() || display.trimmed().isEmpty())
        return {};
    if (sessionType.trimmed().toLower() != "wayland")
        return {};
    return QByteArrayLiteral("xcb");
#endif
}

void chooseQtPlatform()
{
    const QByteArray platform =
        qtPlatformFor(qgetenv("XDG_SESSION_TYPE"), qgetenv("DISPLAY"), qgetenv("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace zelpho::platform
