#include "client/dialling/dialrules.h"

#include "client/dialling/numbercleanup.h"
#include "shared/text.h"

namespace zelpho {

QString applyLcrTable(const QString& number, const QString& table)
{
    QString result = number;
    for (const QString& line : splitLines(table)) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue; // no "=" or an empty prefix: the line changes nothing
        const QString prefix = line.left(eq);
        if (startsWithNoCase(result, prefix))
            result = line.mid(eq + 1) + result.mid(prefix.size());
    }
    return result;
}

QString LCRHausintern(const QString& number, Settings& s)
{
    s.pub_ZielImHaus = false;
    const QString ownPrefix = DeleteZero(s.pub_Ortsvorwahl) + s.pub_AnlagenNr;
    const QString stripped = DeleteZero(number);
    // An office without area code and switchboard number has no in-house
    // numbers; and only a number that starts with the own prefix is one of
    // ours (a prefix found further in belongs to somebody else's number).
    if (ownPrefix.isEmpty() || !startsWithNoCase(stripped, ownPrefix))
        return number;

    const QString extension = stripped.mid(ownPrefix.size());
    if (!extension.isEmpty()) {
        const char16_t first = extension[0].unicode();
        if (first >= u'1' && first <= u'9' && s.inHouseDigit(first - u'0')) {
            s.pub_ZielImHaus = true;
            return extension;
        }
    }
    return number;
}

QString LCRauswerten(const QString& number, Settings& s, const LcrSource& db)
{
    if (db.status == LcrSource::Status::Found)
        s.pub_LCRtabelle = db.table;
    return LCRHausintern(applyLcrTable(number, s.pub_LCRtabelle), s);
}

QString applyOutsideLineCode(const QString& number, const Settings& s)
{
    if (!s.pub_AKZgehend1.isEmpty() && startsWithNoCase(number, s.pub_AKZgehend1))
        return s.pub_AKZ + number;
    if (!s.pub_AKZgehend2.isEmpty()) {
        const qint64 count = numericValue(s.pub_AKZgehend2);
        if (count != 0 && number.size() > count)
            return s.pub_AKZ + number;
    }
    return number;
}

} // namespace zelpho
