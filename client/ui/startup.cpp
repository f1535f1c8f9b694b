#include "client/ui/startup.h"

#include "shared/text.h"

#include <algorithm>
#include <climits>

namespace zelpho {

bool settingsUsable(const Settings& s)
{
    return s.pub_Orbel1.size() >= 2 && s.pub_Port.size() >= 2 && s.pub_ConfigReadOK;
}

QString identityLine(const Settings& s, const QString& loginName)
{
    if (isJa(s.pub_OSXuser))
        return loginName;
    return s.pub_User.isEmpty() ? s.pub_OrbelLine : s.pub_User;
}

QString spokenStatus(const QString& status, const QString& serverAddress, bool english)
{
    if (status.isEmpty() || status != serverAddress)
        return status;
    return (english ? QStringLiteral("Connection to ") : QStringLiteral("Verbindung zu ")) + status;
}

std::optional<QPoint> startPosition(const Settings& s)
{
    const auto coordinate = [](const QString& text) {
        return static_cast<int>(std::clamp<qint64>(numericValue(text), INT_MIN / 2, INT_MAX / 2));
    };
    const int top = coordinate(s.pub_ScreenTop);
    if (top <= 0)
        return std::nullopt;
    return QPoint(coordinate(s.pub_ScreenLeft), top);
}

} // namespace zelpho
