#include "shared/shortcuts.h"

namespace zelpho {

QString serviceIdentifier(const QString& workflow)
{
    return QStringLiteral("(null) - ") + workflow + QStringLiteral(" - runWorkflowAsService");
}

QString ShortCutKeyCode(const QString& key, const QString& fallback)
{
    if (key.size() != 1)
        return fallback;
    char16_t c = key[0].unicode();
    if (c >= u'a' && c <= u'z')
        c = static_cast<char16_t>(c - u'a' + u'A');
    if (c < u'A' || c > u'Z')
        return fallback;
    return QString::number(c, 16).toUpper();
}

QString ShortCutCommand(const QString& service, const QString& modifiers, const QString& keyCode)
{
    return QStringLiteral("defaults write pbs NSServicesStatus -dict-add  '\"") + service +
           QStringLiteral("\"' '{ \"key_equivalent\" =\"") + modifiers + QStringLiteral("\\U00") +
           keyCode + QStringLiteral("\"; }'");
}

ShortcutModifiers shortcutModifiers(bool control, bool command)
{
    if (!control && !command)
        return {QStringLiteral("@"), true};
    QString text;
    if (control)
        text += QLatin1Char('^');
    if (command)
        text += QLatin1Char('@');
    return {text, false};
}

} // namespace zelpho
