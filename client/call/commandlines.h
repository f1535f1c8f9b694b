#pragma once

#include "shared/settings.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The one-way command lines written to the Orbel server: fields joined by "##",
// ended by CR LF, sent as UTF-8.
namespace zelpho {

enum class Command { MakeCall, Answer, Drop };
enum class LoginMode { ConfiguredUser, MacUser, Anonymous };

// The login modes whose condition holds, in the order their lines are sent:
// configured user, macOS user, anonymous (for a drop the macOS user is tested
// before the configured user; the two never hold together).
QList<LoginMode> loginModes(const Settings& s, Command command);

// One command line, CR LF included. Line breaks inside a value are dropped,
// so one command can never arrive as two.
QByteArray commandLine(Command command, LoginMode mode, const Settings& s, const QString& loginName,
                       const QString& number = QString());

// All lines of one action: none, one or two.
QList<QByteArray> commandLines(Command command, const Settings& s, const QString& loginName,
                               const QString& number = QString());

// The login name of the user running the client (the environment's USER).
QString currentLoginName();

} // namespace zelpho
