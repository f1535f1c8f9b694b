#pragma once

#include "shared/settingsfolder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// ZelphoDesktop.conf: how the client behaves in the desktop around it. An INI
// file in UTF-8 beside ZelphoConfig.txt (whose lines are fixed), read from the
// same folder the settings are (the user's own, else the administrator's):
//
//   [Notifications]
//   Enabled=true
//
// Lines starting with ";" or "#" are comments. A missing file, group or key,
// or a value that is neither true nor false, keeps the default.
namespace zelpho {

inline const QString kDesktopFileName = QStringLiteral("ZelphoDesktop.conf");

struct DesktopSettings
{
    // A desktop notification says what a shortcut, a link or another program
    // made the client send while its window was not the active one.
    bool notifications = true;

    friend bool operator==(const DesktopSettings&, const DesktopSettings&) = default;
};

DesktopSettings parseDesktopSettings(QByteArrayView bytes);
// The file with `settings` in it. `previous` is the file as it is: its other
// groups, keys and comments are kept as they are.
QByteArray desktopSettingsBytes(const DesktopSettings& settings, QByteArrayView previous = {});

// Reads the file from where `folders` finds it (a missing or unreadable one
// gives the defaults).
DesktopSettings readDesktopSettings(const SettingsFolders& folders);

// Writes the user's file in one step, keeping what else the file there holds;
// a new file is made as the settings file would be. False and the reason
// when it cannot be written.
bool writeDesktopSettings(const DesktopSettings& settings, const SettingsFolders& folders,
                          QString* error);

} // namespace zelpho
