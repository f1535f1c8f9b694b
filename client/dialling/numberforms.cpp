#include "client/dialling/numberforms.h"

#include <QRegularExpression>
#include <QStringList>

namespace zelpho {
namespace {

// Words that, after a number, introduce its extension. Matched whole, in any
// case, with or without a dot ("ext." and "App." as well).
const QStringList kExtensionWords = {
    QStringLiteral("x"),         QStringLiteral("ext"),       QStringLiteral("extn"),
    QStringLiteral("extension"), QStringLiteral("durchwahl"), QStringLiteral("dw"),
    QStringLiteral("app"),       QStringLiteral("apparat"),   QStringLiteral("nebenstelle"),
    QStringLiteral("nst"),
};

// Words that, after a number, introduce another number: an alternative, or
// the next line of a signature run together.
const QStringList kAlternativeWords = {
    QStringLiteral("oder"),  QStringLiteral("or"),    QStringLiteral("bzw"),
    QStringLiteral("und"),   QStringLiteral("and"),   QStringLiteral("sowie"),
    QStringLiteral("fax"),   QStringLiteral("tel"),   QStringLiteral("telefon"),
    QStringLiteral("phone"), QStringLiteral("mobil"), QStringLiteral("mobile"),
    QStringLiteral("handy"),
};

// Between a word and the digits after it: blanks, a dot, a colon, an equals
// sign ("ext=99"), a hyphen or dash ("DW -12").
const QString kGap = QStringLiteral("[\\s.:=\\-\\x{2013}]*");

QString wordAlternation(const QStringList& words)
{
    QStringList escaped;
    for (const QString& w : words)
        escaped << QRegularExpression::escape(w);
    return escaped.join(u'|');
}

const QRegularExpression& restStart()
{
    // A word counts only whole: no letter (or combining mark) on either side.
    // A digit right before it is fine ("1234x99").
    static const QRegularExpression re(
        QStringLiteral("(?<ext>(?<![\\p{L}\\p{M}])(?:%1)(?![\\p{L}\\p{M}])\\.?(?=%3\\(?\\s*[0-9]))"
                       "|(?<alt>(?<![\\p{L}\\p{M}])(?:%2)(?![\\p{L}\\p{M}])\\.?"
                       "(?=%3[+(]?\\s*[0-9])"
                       // "1234-56 / -57": the same number ending in -57.
                       "|/(?=\\s*[-\\x{2013}]\\s*[0-9])"
                       // "030 1234; 030 5678", and the pause of a dial string ("…,99").
                       "|[,;](?=\\s*[+(]?\\s*[0-9]))")
            .arg(wordAlternation(kExtensionWords), wordAlternation(kAlternativeWords), kGap),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The rest of an extension word when it holds the extension and nothing else.
const QRegularExpression& extensionOnly()
{
    static const QRegularExpression re(
        QStringLiteral(
            "^(?:%1)\\.?%2(?<digits>[-\\x{2013}]?\\s*[0-9](?:[0-9\\s\\-\\x{2013}]*[0-9])?)"
            "[\\s)\\].,;]*$")
            .arg(wordAlternation(kExtensionWords), kGap),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

qsizetype firstAsciiDigit(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] >= u'0' && text[i] <= u'9')
            return i;
    return -1;
}

// Text of the number's own as it may stand in the status line: one line, no
// control or format characters (no bidi overrides), not longer than a line.
QString shownText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Other_Format)
            out.append(u' ');
        else
            out.append(c);
    }
    out = out.simplified();
    constexpr qsizetype kLongest = 40;
    if (out.size() > kLongest) {
        qsizetype cut = kLongest;
        if (out[cut - 1].isHighSurrogate())
            --cut;
        out = out.left(cut) + QChar(0x2026);
    }
    return out;
}

} // namespace

QString withAsciiDigits(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() < 0x80)
        ++i;
    if (i == text.size())
        return text;

    QString out = text.left(i);
    out.reserve(text.size());
    for (; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        if (c >= 0x80 && QChar::category(c) == QChar::Number_DecimalDigit) {
            const int value = QChar::digitValue(c);
            if (value >= 0 && value <= 9) {
                out.append(QChar(char16_t(u'0' + value)));
                if (pair)
                    ++i;
                continue;
            }
        }
        out.append(text[i]);
        if (pair)
            out.append(text[++i]);
    }
    return out;
}

NumberAndRest splitOffRest(const QString& text)
{
    NumberAndRest parts;
    parts.number = text;
    const qsizetype digit = firstAsciiDigit(text);
    if (digit < 0)
        return parts;
    const QRegularExpressionMatch m = restStart().match(text, digit + 1);
    if (!m.hasMatch())
        return parts;
    parts.number = text.left(m.capturedStart());
    parts.rest = text.mid(m.capturedStart()).trimmed();
    parts.kind = NumberAndRest::Kind::Alternative;
    if (m.capturedStart(u"ext") >= 0) {
        const QRegularExpressionMatch e = extensionOnly().match(parts.rest);
        if (e.hasMatch()) {
            parts.kind = NumberAndRest::Kind::Extension;
            parts.extension = e.captured(u"digits").simplified();
        }
    }
    return parts;
}

QString leftOutMessage(const NumberAndRest& parts, bool german)
{
    switch (parts.kind) {
    case NumberAndRest::Kind::None:
        return QString();
    case NumberAndRest::Kind::Extension:
        return german
                   ? QStringLiteral("Durchwahl %1 nicht mitgewählt").arg(shownText(parts.extension))
                   : QStringLiteral("Extension %1 not dialled").arg(shownText(parts.extension));
    case NumberAndRest::Kind::Alternative:
        return german ? QStringLiteral("„%1“ nicht mitgewählt").arg(shownText(parts.rest))
                      : QStringLiteral("\"%1\" not dialled").arg(shownText(parts.rest));
    }
    return QString();
}

} // namespace zelpho
