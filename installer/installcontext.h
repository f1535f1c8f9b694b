#pragma once

#include "shared/settingsfolder.h"

#include <QString>
#include <QStringList>

namespace zelpho::installer {

// Everything the installation needs to know about where it runs. The program
// fills it from its own location and the user's home folder; tests point it
// at temporary folders.
struct InstallContext
{
    QString home;         // the user's home folder
    QString installDir;   // the folder that holds the installer and what it installs
    QString resourcesDir; // the installer's scripts and logo
    QStringList toolPath; // folders put in front of PATH for the shortcut commands
    // The user's own folder for the settings file when the installation folder
    // is shared (not writable for them); empty: the installation folder.
    QString settingsDir;

    // `xdgConfigHome` is the value of $XDG_CONFIG_HOME.
    static InstallContext forProgram(const QString& programDir, const QString& home,
                                     const QString& xdgConfigHome = QString());

    // Where the client run from this installation keeps this user's settings.
    SettingsFolders settingsFolders() const;

    QString servicesFolder() const;
    QString applicationsFolder() const;
};

} // namespace zelpho::installer
