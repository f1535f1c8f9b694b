#pragma once

#include <QString>
#include <QStringList>

// Text rules every part of the product shares: comparisons ignore letter case,
// "fewer than two characters" counts as none, and a text's numeric value is the
// decimal number at its start.
namespace zelpho {

bool equalsNoCase(const QString& a, const QString& b);
bool startsWithNoCase(const QString& text, const QString& prefix);

// The text with the first case-insensitive occurrence of `what` removed.
QString removeFirstNoCase(const QString& text, QChar what);

// The value when it has at least two characters, otherwise the empty text.
QString twoOrMore(const QString& value);

// The decimal number at the start of the text, fraction cut off; 0 when the
// text does not start with a number. Leading blanks and a sign are allowed.
qint64 numericValue(const QString& text);

// Splits text at CR LF, CR or LF. A final line ending opens no further line.
QStringList splitLines(const QString& text);

// The text without its CR and LF characters, so that it stays on one line.
QString oneLine(QString text);

} // namespace zelpho
