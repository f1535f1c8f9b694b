#include "client/directory/ldapfilter.h"

#include <ldap.h>

namespace zelpho::directory {

const QStringList& ldapPhoneAttributes()
{
    static const QStringList attrs{QStringLiteral("telephoneNumber"), QStringLiteral("ipPhone"),
                                   QStringLiteral("mobile"), QStringLiteral("homePhone"),
                                   QStringLiteral("otherTelephone")};
    return attrs;
}

const QStringList& ldapSearchAttributes()
{
    static const QStringList attrs = [] {
        QStringList a{QStringLiteral("cn"), QStringLiteral("sn"), QStringLiteral("givenName"),
                      QStringLiteral("displayName"), QStringLiteral("mail")};
        a += ldapPhoneAttributes();
        return a;
    }();
    return attrs;
}

QByteArray ldapEscapeFilterValue(const QString& value)
{
    const QByteArray raw = value.toUtf8();
    berval in{static_cast<ber_len_t>(raw.size()), const_cast<char*>(raw.constData())};
    berval out{0, nullptr};
    if (ldap_bv2escaped_filter_value(&in, &out) != 0)
        return {};
    QByteArray escaped(out.bv_val, static_cast<qsizetype>(out.bv_len));
    ber_memfree(out.bv_val);
    return escaped;
}

QByteArray ldapSearchFilter(const QString& text)
{
    // Split on blanks only: a NUL or any other character the user typed stays
    // in its word and is escaped with it.
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words += word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words += word;
    if (words.isEmpty())
        return {};
    // No name, mail or number holds a control character, so a word with one
    // matches nothing. Some servers read an escaped NUL as the end of the
    // value and then match everything (OpenLDAP does for mail): ask nothing.
    for (const QString& w : words)
        for (const QChar c : w)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return {};

    QByteArray filter = "(&(|";
    for (const QString& attr : ldapPhoneAttributes())
        filter += '(' + attr.toLatin1() + "=*)";
    filter += ')';
    for (const QString& w : words) {
        const QByteArray value = ldapEscapeFilterValue(w);
        filter += "(|";
        for (const QString& attr : ldapSearchAttributes())
            filter += '(' + attr.toLatin1() + "=*" + value + "*)";
        filter += ')';
    }
    filter += ')';
    return filter;
}

} // namespace zelpho::directory
