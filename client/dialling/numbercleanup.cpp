#include "client/dialling/numbercleanup.h"

#include "client/dialling/dialrules.h"
#include "shared/text.h"

#include <QRegularExpression>

#include <array>

namespace zelpho {

QString dropTrunkZero(const QString& text)
{
    // Not after a digit: the "00" or "+" must begin a number, not sit inside one.
    static const QRegularExpression trunkZero(
        QStringLiteral("(?<![0-9])((?:\\+|00) *[0-9]{1,3}) *\\( *0 *\\) *"));
    if (!text.contains(u'('))
        return text;
    QString result = text;
    return result.replace(trunkZero, QStringLiteral("\\1 "));
}

QString DeleteWhiteSpace(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (c != u' ' && c != u'-')
            result.append(c);
    }
    return result;
}

QString DeleteZero(const QString& text)
{
    qsizetype zeros = 0;
    while (zeros < text.size() && text[zeros] == u'0')
        ++zeros;
    return text.mid(zeros);
}

QString KonvertInNumerisch(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if ((c >= u'0' && c <= u'9') || c == u'*' || c == u'#')
            result.append(c);
    }
    return result;
}

QString preClean(const QString& text)
{
    QString t = text;
    for (QChar c : {u'(', u')', u'-', u' ', u'.'})
        t = removeFirstNoCase(t, c);
    t = t.toLower();

    // Six passes over the codes 65-122, each removing the first occurrence of
    // the code's character regardless of case: twelve removals per letter
    // (upper and lower code), six for each of the characters 91-96. Removals
    // of different characters do not influence each other, so a budget per
    // character in one walk gives the same text.
    std::array<int, 123> budget{};
    for (char16_t c = u'a'; c <= u'z'; ++c)
        budget[c] = 12;
    for (char16_t c = 91; c <= 96; ++c)
        budget[c] = 6;

    QString result;
    result.reserve(t.size());
    for (QChar c : t) {
        char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            u = static_cast<char16_t>(u - u'A' + u'a');
        if (u < budget.size() && budget[u] > 0) {
            --budget[u];
            continue;
        }
        result.append(c);
    }
    return result;
}

PreparedNumber RufnummerAufbereiten(const QString& text, const Settings& s)
{
    QString t = preClean(text);
    PreparedNumber prepared;
    if (t.contains(u'+')) {
        QString number;
        number.reserve(t.size());
        for (QChar c : t) {
            if ((c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || c == u'+')
                number.append(c);
        }
        prepared.number = number;
        return prepared;
    }
    t = applyOutsideLineCode(KonvertInNumerisch(t), s);
    prepared.fieldWritten = true;
    prepared.field = t;
    prepared.number = t.remove(u' ');
    return prepared;
}

} // namespace zelpho
