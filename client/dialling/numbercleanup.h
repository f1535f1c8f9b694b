#pragma once

#include "shared/settings.h"

#include <QString>

// Character work on typed or copied telephone numbers. Pure functions: the
// number field of the main window is written by the caller, which learns from
// the result whether and with what.
namespace zelpho {

// Drops a trunk zero written in brackets after an international prefix, as
// business signatures do: "+49 (0)30 …", "0049 (0) 30 …" ("+" or "00", one
// to three digits, blanks allowed around and inside the brackets). Dialled,
// that zero would make the call wrong (a call abroad after the routing
// rule 0049=0). A "(0)" anywhere else, also at the start, stays.
QString dropTrunkZero(const QString& text);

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
    QString number; // what is sent
    bool fieldWritten = false;
    QString field; // what the number field receives when fieldWritten
};

// The final preparation of an outside number: pre-clean; a number holding "+"
// keeps only digits, '*', '#' and '+' (no exchange dials a "/" or a ":") and
// gets no outside-line code; any other is reduced to digits, '*' and '#' and
// gets the outside-line code where the rules ask for it.
PreparedNumber RufnummerAufbereiten(const QString& text, const Settings& s);

} // namespace zelpho
