#pragma once

#include "shared/settings.h"

#include <QPoint>
#include <QString>

#include <optional>

class QWidget;

// The start-up rules of the main window, apart from the window itself.
namespace zelpho {

struct ConfigEnvironment;

// The settings can be worked with: a primary server and a port of two or more
// characters each, read from a settings file.
bool settingsUsable(const Settings& s);

// Who the client acts for: the login name with the macOS-user login, else the
// configured user, else the telephone line.
QString identityLine(const Settings& s, const QString& loginName);

// What a screen reader says for the status line: after a connection the line
// shows only the server's address (`serverAddress`), which alone tells a
// listener little. Any other status is said as shown.
QString spokenStatus(const QString& status, const QString& serverAddress, bool english);

// Where the window goes: (left, top) when the top value is above 0.
std::optional<QPoint> startPosition(const Settings& s);

// Reads the settings and the screen file; unusable settings open the
// configuration dialog modally, and this returns when it is closed.
void init(Settings& s, const ConfigEnvironment& env, QWidget* parent);

} // namespace zelpho
