#pragma once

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

    static InstallContext forProgram(const QString& programDir, const QString& home);

    QString servicesFolder() const;
    QString applicationsFolder() const;
};

} // namespace zelpho::installer
