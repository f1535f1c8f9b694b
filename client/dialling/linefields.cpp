#include "client/dialling/linefields.h"

namespace zelpho {
namespace {
const QString kSeparator = QStringLiteral("##");
}

bool isControlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

QString withoutControlCharacters(const QString& value)
{
    // UTF-16 units suffice: every control character lies in the first plane, and
    // surrogates are never one of them.
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (!isControlCharacter(c.unicode()))
            out.append(c);
    }
    return out;
}

FieldFault fieldFault(const QString& value)
{
    if (value.contains(kSeparator) || withoutControlCharacters(value).size() != value.size())
        return FieldFault::SeparatorOrControl;
    if (value.startsWith(u'#') || value.endsWith(u'#'))
        return FieldFault::HashAtEdge;
    return FieldFault::None;
}

bool fitsInField(const QString& value)
{
    return fieldFault(value) == FieldFault::None;
}

QString settingsFieldRefusal(const QString& caption, const QString& value, bool onTheLine,
                             bool english)
{
    const FieldFault fault = fieldFault(value);
    if (fault == FieldFault::SeparatorOrControl)
        return english ? QStringLiteral("\"%1\" must not contain \"##\" or a control character.")
                             .arg(caption)
                       : QStringLiteral("\"%1\" darf weder \"##\" noch ein Steuerzeichen "
                                        "enthalten.")
                             .arg(caption);
    if (fault == FieldFault::HashAtEdge && onTheLine)
        return english ? QStringLiteral("\"%1\" must not begin or end with \"#\".").arg(caption)
                       : QStringLiteral("\"%1\" darf nicht mit \"#\" beginnen oder enden.")
                             .arg(caption);
    return QString();
}

QString numberRefusal(const QString& number, bool german)
{
    if (!withoutControlCharacters(number).contains(kSeparator))
        return QString();
    return german ? QStringLiteral("Die Nummer enthält \"##\" und wird nicht gewählt")
                  : QStringLiteral("The number contains \"##\" and is not dialled");
}

QString numberLengthRefusal(const QString& cleaned, bool german)
{
    qsizetype digits = 0;
    for (QChar c : cleaned)
        if ((c >= u'0' && c <= u'9') || c == u'*' || c == u'#')
            ++digits;
    if (digits <= kMaxNumberDigits)
        return QString();
    return german ? QStringLiteral("Die Nummer hat mehr als %1 Ziffern und wird nicht gewählt")
                        .arg(kMaxNumberDigits)
                  : QStringLiteral("The number has more than %1 digits and is not dialled")
                        .arg(kMaxNumberDigits);
}

} // namespace zelpho
