#include "client/remote/links.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>

#include <array>

namespace zelpho::remote {
namespace {

constexpr std::array<QStringView, 3> kSchemes{u"tel:", u"callto:", u"sip:"};

LinkNumber refuse(const QString& why)
{
    return LinkNumber{false, {}, why};
}

// RFC 3966 visual separators, and blanks that people and pages put in anyway.
QString withoutSeparators(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (c != u'-' && c != u'.' && c != u'(' && c != u')' && c != u' ')
            result.append(c);
    }
    return result;
}

bool allOf(QStringView text, bool (*ok)(QChar))
{
    for (QChar c : text)
        if (!ok(c))
            return false;
    return true;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isDialChar(QChar c)
{
    return isDigit(c) || c == u'*' || c == u'#';
}

// Percent escapes of one piece of a link, as UTF-8; false when that is not
// valid UTF-8.
bool decoded(const QString& piece, QString* text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = utf8.decode(QByteArray::fromPercentEncoding(piece.toUtf8()));
    return !utf8.hasError();
}

} // namespace

bool isLink(const QString& argument)
{
    for (QStringView scheme : kSchemes)
        if (argument.startsWith(scheme, Qt::CaseInsensitive))
            return true;
    return false;
}

LinkNumber parseLink(const QString& link)
{
    QStringView scheme;
    for (QStringView s : kSchemes)
        if (link.startsWith(s, Qt::CaseInsensitive))
            scheme = s;
    if (scheme.isEmpty())
        return refuse(QStringLiteral("not a tel:, callto: or sip: link"));

    QString rest = link.mid(scheme.size());
    if (rest.startsWith(QStringLiteral("//")))
        rest.remove(0, 2);
    // Split first, decode each piece after: an escaped "@" or ";" ("%40",
    // "%3B") is part of the number then, which refuses it, and never moves
    // the host or a parameter into the number.
    if (scheme == u"sip:") {
        const qsizetype at = rest.indexOf(u'@');
        if (at < 0)
            return refuse(QStringLiteral("the sip: link names no number before \"@\""));
        rest.truncate(at); // the host and its parameters do not matter
    }

    const QStringList parts = rest.split(u';');
    QString number;
    // "%2B49" is "+49", and a "%0A" becomes a line break that the check below
    // refuses rather than a character that slips through.
    if (!decoded(parts.first(), &number))
        return refuse(QStringLiteral("the link is not valid UTF-8"));
    number = withoutSeparators(number);
    QString extension;
    QString context;
    QStringList seen;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf(u'=');
        QString name;
        QString value;
        if (!decoded(parts[i].left(eq < 0 ? parts[i].size() : eq), &name) ||
            !decoded(eq < 0 ? QString() : parts[i].mid(eq + 1), &value))
            return refuse(QStringLiteral("the link is not valid UTF-8"));
        name = name.trimmed().toLower();
        value = withoutSeparators(value);
        // Which of two would count is a guess: neither does.
        if (seen.contains(name))
            return refuse(QStringLiteral("the parameter \"%1\" is given twice")
                              .arg(name.left(kMaxLinkNumber)));
        seen.append(name);
        if (name == u"ext") {
            if (value.isEmpty() || !allOf(value, isDigit))
                return refuse(QStringLiteral("the extension (;ext=) is not a number"));
            extension = value;
        } else if (name == u"phone-context") {
            // A global prefix counts; a domain name says nothing we could dial.
            if (value.startsWith(u'+')) {
                if (value.size() < 2 || !allOf(QStringView(value).sliced(1), isDigit))
                    return refuse(QStringLiteral("the phone-context is not a number"));
                context = value;
            }
        }
        // Every other parameter (isub, user, ...) is left aside.
    }

    // An extension or a context alone is no number to dial.
    if (number.isEmpty() || number == u"+")
        return refuse(QStringLiteral("the link holds no number"));
    if (!context.isEmpty() && !number.startsWith(u'+'))
        number.prepend(context);
    number += extension;

    const QStringView digits = number.startsWith(u'+') ? QStringView(number).sliced(1) : number;
    if (!allOf(digits, isDialChar))
        return refuse(
            QStringLiteral("the number may hold only digits, * and #, with one + in front"));
    if (number.size() > kMaxLinkNumber)
        return refuse(
            QStringLiteral("the number is longer than %1 characters").arg(kMaxLinkNumber));
    return LinkNumber{true, number, {}};
}

} // namespace zelpho::remote
