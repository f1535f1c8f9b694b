#include "client/desktop/registeredshortcuts.h"

#include "shared/shortcuts.h"
#include "tools/defaults/preferences.h"

#include <QRegularExpression>

#include <QStringList>
#include <algorithm>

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
    // A control character, a blank or a code that is no character (a lone
    // surrogate, a noncharacter) is no key a shortcut can name.
    if (keys.key <= 0x20 || keys.key == 0x7F || (keys.key >= 0xD800 && keys.key <= 0xDFFF) ||
        (keys.key & 0xFFFE) == 0xFFFE || keys.key > 0x10FFFF)
        return std::nullopt;
    keys.key = upper(keys.key);
    return keys;
}

std::vector<GlobalShortcut> shortcutsFromServicesStatus(const QJsonObject& status,
                                                        std::vector<RefusedShortcut>* unreadable)
{
    static const QRegularExpression switchedOff(
        QStringLiteral(R"re(^\s*\{\s*"?key_equivalent"?\s*=\s*""\s*;?\s*\}\s*$)re"));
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
            else if (unreadable && !switchedOff.match(text).hasMatch())
                unreadable->push_back(
                    {service.action, RefusedShortcut::Reason::Unreadable, {}, {}});
            break;
        }
    }
    return shortcuts;
}

bool readRegisteredShortcuts(std::vector<GlobalShortcut>* out, QString* error,
                             std::vector<RefusedShortcut>* unreadable)
{
    out->clear();
    QJsonObject domain;
    if (!defaults::loadDomain(QStringLiteral("pbs"), &domain, error))
        return false;
    *out = shortcutsFromServicesStatus(domain.value(QStringLiteral("NSServicesStatus")).toObject(),
                                       unreadable);
    return true;
}

bool mayHoldSystemWide(const KeyEquivalent& keys)
{
    if (keys.modifiers & ModSuper)
        return true;
    int others = 0;
    for (unsigned bit : {ModControl, ModAlt, ModShift})
        others += (keys.modifiers & bit) ? 1 : 0;
    return others >= 2;
}

std::vector<RefusedShortcut> sortOutUnholdable(std::vector<GlobalShortcut>* shortcuts)
{
    std::vector<RefusedShortcut> refused;
    std::vector<GlobalShortcut> kept;
    for (const GlobalShortcut& shortcut : *shortcuts) {
        if (!mayHoldSystemWide(shortcut.keys)) {
            refused.push_back(
                {shortcut.action, RefusedShortcut::Reason::Typing, shortcut.keys, {}});
            continue;
        }
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const GlobalShortcut& k) {
            return k.keys == shortcut.keys;
        });
        if (same != kept.end()) {
            refused.push_back(
                {shortcut.action, RefusedShortcut::Reason::Duplicate, shortcut.keys, same->action});
            continue;
        }
        kept.push_back(shortcut);
    }
    *shortcuts = std::move(kept);
    return refused;
}

QString refusalMessage(const std::vector<RefusedShortcut>& refused, bool english)
{
    using Reason = RefusedShortcut::Reason;
    auto name = [english](Action action) {
        const Service& s = service(action);
        return QString::fromUtf8(english ? s.captionEnglish : s.captionGerman);
    };
    QStringList parts;
    // Those another program holds first, in one sentence.
    QStringList taken;
    for (const RefusedShortcut& r : refused)
        if (r.reason == Reason::Taken)
            taken << shortcutText(r.keys, english);
    if (!taken.isEmpty()) {
        const QString list = taken.join(QStringLiteral(", "));
        if (english)
            parts << (taken.size() == 1
                          ? QStringLiteral("Shortcut %1 is taken by another program").arg(list)
                          : QStringLiteral("Shortcuts %1 are taken by another program").arg(list));
        else
            parts << (taken.size() == 1
                          ? QStringLiteral("Tastenkürzel %1 ist von einem anderen Programm belegt")
                                .arg(list)
                          : QStringLiteral("Tastenkürzel %1 sind von einem anderen Programm belegt")
                                .arg(list));
    }
    for (const RefusedShortcut& r : refused) {
        const QString keys = shortcutText(r.keys, english);
        switch (r.reason) {
        case Reason::Taken:
            break;
        case Reason::Typing:
            parts << (english ? QStringLiteral("Shortcut %1 (%2) is not held system-wide: it needs "
                                               "Super, or two of Ctrl, Alt and Shift")
                              : QStringLiteral("Tastenkürzel %1 (%2) wird nicht systemweit belegt: "
                                               "es braucht Super oder zwei von Strg, Alt und "
                                               "Umschalt"))
                         .arg(keys, name(r.action));
            break;
        case Reason::Duplicate:
            parts << (english
                          ? QStringLiteral("Shortcut %1 is registered twice: %2 uses it, %3 not")
                          : QStringLiteral("Tastenkürzel %1 ist doppelt eingetragen: %2 nutzt "
                                           "es, %3 nicht"))
                         .arg(keys, name(r.holder), name(r.action));
            break;
        case Reason::NoKey:
            parts << (english ? QStringLiteral("Shortcut %1 (%2): this keyboard has no such key")
                              : QStringLiteral("Tastenkürzel %1 (%2): diese Tastatur hat keine "
                                               "solche Taste"))
                         .arg(keys, name(r.action));
            break;
        case Reason::Unreadable:
            parts << (english ? QStringLiteral("The shortcut registered for %1 names no key")
                              : QStringLiteral("Das für %1 eingetragene Tastenkürzel nennt keine "
                                               "Taste"))
                         .arg(name(r.action));
            break;
        }
    }
    return parts.join(QStringLiteral("; "));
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
    if (keys.key > 0x20 && keys.key <= 0x10FFFF && QChar::isPrint(keys.key))
        parts << QString::fromUcs4(&keys.key, 1);
    else
        parts << QStringLiteral("U+%1").arg(uint(keys.key), 4, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('+'));
}

} // namespace zelpho
