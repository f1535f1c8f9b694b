#include "client/desktop/registeredshortcuts.h"

#include "shared/shortcuts.h"
#include "tools/defaults/preferences.h"

#include <QRegularExpression>
#include <QStringList>

namespace zelpho {
namespace {

unsigned modifierOf(QChar c)
{
    switch (c.unicode()) {
    case u'^':
        return ModControl;
    case u'@':
        return ModSuper;
    case u'~':
        return ModAlt;
    case u'$':
        return ModShift;
    default:
        return 0;
    }
}

char32_t upper(char32_t c)
{
    return c < 0x80 && c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c;
}

QString unquoted(QString name)
{
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    return name;
}

} // namespace

std::optional<KeyEquivalent> parseKeyEquivalent(const QString& value)
{
    // The property-list text the registration line passes: the entry's
    // dictionary with one quoted string, backslash escapes left as written.
    static const QRegularExpression entry(QStringLiteral(
        R"re(^\s*\{\s*"?key_equivalent"?\s*=\s*"((?:[^"\\]|\\.)*)"\s*;?\s*\}\s*$)re"));
    const QRegularExpressionMatch match = entry.match(value);
    if (!match.hasMatch())
        return std::nullopt;
    const QString text = match.captured(1);

    KeyEquivalent keys;
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const unsigned bit = modifierOf(text[i]);
        if (!bit)
            break;
        keys.modifiers |= bit;
    }
    const QString rest = text.mid(i);
    static const QRegularExpression escaped(QStringLiteral("^\\\\[Uu]([0-9A-Fa-f]{4})$"));
    if (const QRegularExpressionMatch hex = escaped.match(rest); hex.hasMatch()) {
        keys.key = char32_t(hex.captured(1).toUInt(nullptr, 16));
    } else {
        const QList<uint> chars = rest.toUcs4();
        if (chars.size() != 1 || chars[0] == u'\\')
            return std::nullopt;
        keys.key = char32_t(chars[0]);
    }
    // A control character or a blank is no key a shortcut can name.
    if (keys.key <= 0x20 || keys.key == 0x7F)
        return std::nullopt;
    keys.key = upper(keys.key);
    return keys;
}

std::vector<GlobalShortcut> shortcutsFromServicesStatus(const QJsonObject& status)
{
    std::vector<GlobalShortcut> shortcuts;
    for (const Service& service : kServices) {
        const QString wanted = serviceIdentifier(QString::fromLatin1(service.bundle));
        for (auto it = status.begin(); it != status.end(); ++it) {
            if (unquoted(it.key()) != wanted)
                continue;
            // The stand-in keeps the dictionary as the text it was given.
            const QJsonValue value = it.value();
            const QString text =
                value.isObject()
                    ? QStringLiteral("{ key_equivalent = \"%1\"; }")
                          .arg(value.toObject().value(QStringLiteral("key_equivalent")).toString())
                    : value.toString();
            if (const std::optional<KeyEquivalent> keys = parseKeyEquivalent(text))
                shortcuts.push_back({service.action, *keys});
            break;
        }
    }
    return shortcuts;
}

bool readRegisteredShortcuts(std::vector<GlobalShortcut>* out, QString* error)
{
    out->clear();
    QJsonObject domain;
    if (!defaults::loadDomain(QStringLiteral("pbs"), &domain, error))
        return false;
    *out = shortcutsFromServicesStatus(domain.value(QStringLiteral("NSServicesStatus")).toObject());
    return true;
}

bool mayHoldSystemWide(const KeyEquivalent& keys)
{
    return (keys.modifiers & ~unsigned(ModShift)) != 0;
}

QString shortcutText(const KeyEquivalent& keys, bool english)
{
    QStringList parts;
    if (keys.modifiers & ModControl)
        parts << (english ? QStringLiteral("Ctrl") : QStringLiteral("Strg"));
    if (keys.modifiers & ModAlt)
        parts << QStringLiteral("Alt");
    if (keys.modifiers & ModShift)
        parts << (english ? QStringLiteral("Shift") : QStringLiteral("Umschalt"));
    if (keys.modifiers & ModSuper)
        parts << QStringLiteral("Super");
    parts << QString::fromUcs4(&keys.key, 1);
    return parts.join(QLatin1Char('+'));
}

} // namespace zelpho
