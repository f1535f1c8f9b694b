#pragma once

#include <QString>

// Numbers as address books, web pages and signatures write them: in the digits
// of any script, and with an extension or a second number after them. Both
// are settled before the clean-up, which knows only the ASCII digits and would
// otherwise drop the first (a shorter number) or glue the second on (another
// person's number).
namespace zelpho {

// Every decimal digit of any script (Unicode category Nd: fullwidth "１",
// Arabic-Indic "١", Devanagari "१", …) as its ASCII digit; everything else as
// it is. Superscripts and circled digits are no decimal digits and stay (a
// footnote mark after "Tel." must not become part of the number).
QString withAsciiDigits(const QString& text);

// A number and what follows it that is not to be dialled with it.
struct NumberAndRest
{
    enum class Kind {
        None,        // the whole text is the number
        Extension,   // "x 99", "ext. 99", "Durchwahl 99", "App. 12"
        Alternative, // "oder 78", "/ -57", "Fax 030 …", "; 030 …": another number
    };
    QString number; // the text before the rest, as written
    Kind kind = Kind::None;
    QString rest;      // what follows, as written, from its word or sign on
    QString extension; // for Extension: its digits as written ("99", "12-3")
};

// Splits where, after a digit, a word of an extension or of an alternative
// (German or English, any case, a whole word, with or without its dot) or a
// sign that starts another number stands and a digit follows it. Words before
// the first digit ("Tel. 030 …") and words with no digit after them
// ("+49 30 Tel") stay in the number, for the clean-up to treat as before;
// letters that are no such word ("0800 FLOWERS") stay too.
NumberAndRest splitOffRest(const QString& text);

// The status line's note on what was not dialled ("Durchwahl 99 nicht
// mitgewählt"), or the empty text when nothing was left out.
QString leftOutMessage(const NumberAndRest& parts, bool german);

} // namespace zelpho
