#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The search filter for what the user typed. No connection, no widgets.
namespace zelpho::directory {

// Attributes that hold a number, in the order their kinds are listed.
const QStringList& ldapPhoneAttributes();
// Attributes a typed word is looked for in: the names, mail and the numbers.
const QStringList& ldapSearchAttributes();

// Escapes `value` for use inside a filter's assertion value: every `*`, `(`,
// `)`, `\` and NUL becomes `\2a`, `\28`, `\29`, `\5c`, `\00`, so what the
// user types is text and never filter syntax.
QByteArray ldapEscapeFilterValue(const QString& value);

// Entries that hold a number and contain each word of `text` in one of the
// search attributes. Empty when there is nothing to search: `text` holds no
// word, or a word holds a control character (NUL included), which no entry
// can contain.
QByteArray ldapSearchFilter(const QString& text);

} // namespace zelpho::directory
