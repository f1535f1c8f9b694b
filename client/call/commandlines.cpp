#include "client/call/commandlines.h"

#include "shared/text.h"

#include <QtGlobal>

namespace zelpho {
namespace {

const QString kSep = QStringLiteral("##");

// A field of a line: one line of text, so one command stays one line.
QString field(const QString& value)
{
    return oneLine(value);
}

// The fields that count as none when they hold fewer than two characters.
QString fieldOfTwoOrMore(const QString& value)
{
    return twoOrMore(oneLine(value));
}

bool configuredUser(const Settings& s)
{
    return isNein(s.pub_AnonymLogin) && isNein(s.pub_OSXuser);
}

QString makeCall(LoginMode mode, const Settings& s, const QString& login, const QString& number)
{
    const QString tagged = QStringLiteral("zelpho") + field(number);
    switch (mode) {
    case LoginMode::ConfiguredUser:
        return QStringLiteral("linemakecall") + kSep + fieldOfTwoOrMore(s.pub_User) + kSep +
               fieldOfTwoOrMore(s.pub_password) + kSep + fieldOfTwoOrMore(s.pub_OrbelLine) + kSep + tagged;
    case LoginMode::MacUser:
        return QStringLiteral("linemakecall") + kSep + field(login) + kSep +
               fieldOfTwoOrMore(s.pub_password) + kSep + fieldOfTwoOrMore(s.pub_OrbelLine) + kSep + tagged;
    case LoginMode::Anonymous:
        return QStringLiteral("linemakecall######") + field(s.pub_OrbelLine) + kSep + tagged;
    }
    return {};
}

QString answer(LoginMode mode, const Settings& s, const QString& login)
{
    switch (mode) {
    case LoginMode::ConfiguredUser:
        return QStringLiteral("lineanswer") + kSep + fieldOfTwoOrMore(s.pub_User) + kSep +
               fieldOfTwoOrMore(s.pub_password) + kSep;
    case LoginMode::MacUser:
        return QStringLiteral("lineanswer") + kSep + fieldOfTwoOrMore(login) + kSep +
               fieldOfTwoOrMore(s.pub_password) + kSep;
    case LoginMode::Anonymous:
        return QStringLiteral("lineanswer######") + fieldOfTwoOrMore(s.pub_OrbelLine);
    }
    return {};
}

QString drop(LoginMode mode, const Settings& s, const QString& login)
{
    switch (mode) {
    case LoginMode::ConfiguredUser:
        return QStringLiteral("linedrop") + kSep + field(s.pub_User) + kSep +
               field(s.pub_password) + kSep + fieldOfTwoOrMore(s.pub_OrbelLine);
    case LoginMode::MacUser:
        return QStringLiteral("linedrop") + kSep + field(login) + kSep + fieldOfTwoOrMore(s.pub_password) +
               kSep + fieldOfTwoOrMore(s.pub_OrbelLine);
    case LoginMode::Anonymous:
        return QStringLiteral("linedrop######") + field(s.pub_OrbelLine);
    }
    return {};
}

} // namespace

QList<LoginMode> loginModes(const Settings& s, Command command)
{
    QList<LoginMode> modes;
    const bool configured = configuredUser(s);
    const bool mac = isJa(s.pub_OSXuser);
    if (command == Command::Drop) {
        if (mac)
            modes.append(LoginMode::MacUser);
        if (configured)
            modes.append(LoginMode::ConfiguredUser);
    } else {
        if (configured)
            modes.append(LoginMode::ConfiguredUser);
        if (mac)
            modes.append(LoginMode::MacUser);
    }
    if (isJa(s.pub_AnonymLogin))
        modes.append(LoginMode::Anonymous);
    return modes;
}

QByteArray commandLine(Command command, LoginMode mode, const Settings& s,
                       const QString& loginName, const QString& number)
{
    QString line;
    switch (command) {
    case Command::MakeCall:
        line = makeCall(mode, s, loginName, number);
        break;
    case Command::Answer:
        line = answer(mode, s, loginName);
        break;
    case Command::Drop:
        line = drop(mode, s, loginName);
        break;
    }
    return line.toUtf8() + "\r\n";
}

QList<QByteArray> commandLines(Command command, const Settings& s, const QString& loginName,
                               const QString& number)
{
    QList<QByteArray> lines;
    for (LoginMode mode : loginModes(s, command))
        lines.append(commandLine(command, mode, s, loginName, number));
    return lines;
}

QString currentLoginName()
{
    return qEnvironmentVariable("USER");
}

} // namespace zelpho
