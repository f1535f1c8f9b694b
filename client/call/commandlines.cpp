#include "client/call/commandlines.h"

#include "client/dialling/linefields.h"
#include "shared/text.h"

#include <QtGlobal>

namespace zelpho {
namespace {

const QString kSep = QStringLiteral("##");

// The builder's own guard, whatever its callers checked: control characters
// (line breaks among them) are dropped, so one command is always one line, and
// a value that would still shift the fields on the server's side ("##" inside,
// "#" at an end next to a separator) spoils the whole line, which is then not
// sent.
class Fields
{
public:
    QString field(const QString& value) { return check(withoutControlCharacters(value)); }
    QString fieldOfTwoOrMore(const QString& value)
    {
        return check(twoOrMore(withoutControlCharacters(value)));
    }
    // The number follows the tag and ends the line: a '#' at its ends is safe.
    QString number(const QString& value)
    {
        QString clean = withoutControlCharacters(value);
        if (clean.contains(kSep))
            m_spoilt = true;
        return clean;
    }
    bool spoilt() const { return m_spoilt; }

private:
    QString check(QString value)
    {
        if (!fitsInField(value))
            m_spoilt = true;
        return value;
    }
    bool m_spoilt = false;
};

bool configuredUser(const Settings& s)
{
    return isNein(s.pub_AnonymLogin) && isNein(s.pub_OSXuser);
}

QString makeCall(Fields& f, LoginMode mode, const Settings& s, const QString& login,
                 const QString& number)
{
    const QString tagged = QStringLiteral("zelpho") + f.number(number);
    switch (mode) {
    case LoginMode::ConfiguredUser:
        return QStringLiteral("linemakecall") + kSep + f.fieldOfTwoOrMore(s.pub_User) + kSep +
               f.fieldOfTwoOrMore(s.pub_password) + kSep + f.fieldOfTwoOrMore(s.pub_OrbelLine) +
               kSep + tagged;
    case LoginMode::MacUser:
        return QStringLiteral("linemakecall") + kSep + f.field(login) + kSep +
               f.fieldOfTwoOrMore(s.pub_password) + kSep + f.fieldOfTwoOrMore(s.pub_OrbelLine) +
               kSep + tagged;
    case LoginMode::Anonymous:
        return QStringLiteral("linemakecall######") + f.field(s.pub_OrbelLine) + kSep + tagged;
    }
    return {};
}

QString answer(Fields& f, LoginMode mode, const Settings& s, const QString& login)
{
    switch (mode) {
    case LoginMode::ConfiguredUser:
        return QStringLiteral("lineanswer") + kSep + f.fieldOfTwoOrMore(s.pub_User) + kSep +
               f.fieldOfTwoOrMore(s.pub_password) + kSep;
    case LoginMode::MacUser:
        return QStringLiteral("lineanswer") + kSep + f.fieldOfTwoOrMore(login) + kSep +
               f.fieldOfTwoOrMore(s.pub_password) + kSep;
    case LoginMode::Anonymous:
        return QStringLiteral("lineanswer######") + f.fieldOfTwoOrMore(s.pub_OrbelLine);
    }
    return {};
}

QString drop(Fields& f, LoginMode mode, const Settings& s, const QString& login)
{
    switch (mode) {
    case LoginMode::ConfiguredUser:
        return QStringLiteral("linedrop") + kSep + f.field(s.pub_User) + kSep +
               f.field(s.pub_password) + kSep + f.fieldOfTwoOrMore(s.pub_OrbelLine);
    case LoginMode::MacUser:
        return QStringLiteral("linedrop") + kSep + f.field(login) + kSep +
               f.fieldOfTwoOrMore(s.pub_password) + kSep + f.fieldOfTwoOrMore(s.pub_OrbelLine);
    case LoginMode::Anonymous:
        return QStringLiteral("linedrop######") + f.field(s.pub_OrbelLine);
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

QByteArray commandLine(Command command, LoginMode mode, const Settings& s, const QString& loginName,
                       const QString& number)
{
    Fields f;
    QString line;
    switch (command) {
    case Command::MakeCall:
        line = makeCall(f, mode, s, loginName, number);
        break;
    case Command::Answer:
        line = answer(f, mode, s, loginName);
        break;
    case Command::Drop:
        line = drop(f, mode, s, loginName);
        break;
    }
    if (f.spoilt())
        return QByteArray();
    return line.toUtf8() + "\r\n";
}

QList<QByteArray> commandLines(Command command, const Settings& s, const QString& loginName,
                               const QString& number)
{
    QList<QByteArray> lines;
    for (LoginMode mode : loginModes(s, command)) {
        const QByteArray line = commandLine(command, mode, s, loginName, number);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QString currentLoginName()
{
    return qEnvironmentVariable("USER");
}

} // namespace zelpho
