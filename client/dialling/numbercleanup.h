#pragma once

#include "shared/settings.h"

#include <QString>

// Character work on typed or copied telephone numbers. Pure functions: the
// number field of the main window is written by the caller, which learns from
// the result whether and with what.
namespace zelpho {

// Removes every blank and every hyphen; tabs and everything else stay.
QString DeleteWhiteSpace(const QString& text);

// Removes the leading zeros. The rest of the text is kept whole, whatever its length.
QString DeleteZero(const QString& text);

// Keeps the digits, '*' and '#' in their order; drops everything else.
QString KonvertInNumerisch(const QString& text);

// First "(", ")", "-", " ", "." removed (first occurrence each), lower case,
// then the first twelve occurrences of each letter a-z and the first six of
// each of [ \ ] ^ _ ` removed. Letters outside a-z stay.
QString preClean(const QString& text);

struct PreparedNumber
{
    QString number;           // what is sent
    bool fieldWritten = false;
    QString field;            // what the number field receives when fieldWritten
};

// The final preparation of an outside number: pre-clean; a number holding "+"
// is only stripped of blanks; any other is reduced to digits, '*' and '#' and
// gets the outside-line code where the rules ask for it.
PreparedNumber RufnummerAufbereiten(const QString& text, const Settings& s);

} // namespace zelpho
