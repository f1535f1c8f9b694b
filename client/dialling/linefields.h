#pragma once

#include <QString>

// What a value may hold to travel as one field of an Orbel command line. The
// protocol has no quoting: fields are joined by "##" and a line ends at CR LF,
// so a value holding "##" would shift every field after it on the server's
// side, and control characters have no business on the line at all (a NUL
// cuts C strings short, ESC drives terminals, U+2028 breaks lines in editors).
// A "#" at either end of a value that stands between separators is as bad:
// "pw#" + "##" reads back as "pw" and a field starting with "#". A single "#"
// or "*" inside a value is fine, and the number, which follows the tag and
// ends the line, may also begin and end with one: service codes need them.
namespace zelpho {

// C0 (NUL included), DEL, C1, and the line and paragraph separators
// U+2028/U+2029.
bool isControlCharacter(char32_t c);

// The value with every control character taken out.
QString withoutControlCharacters(const QString& value);

// Why a value cannot stand between two separators as it is.
enum class FieldFault { None, SeparatorOrControl, HashAtEdge };
FieldFault fieldFault(const QString& value);

// True when the value can stand between two separators as it is.
bool fitsInField(const QString& value);

// The configuration dialog's check of one field before it saves: the message
// that names the field (by its caption) and refuses the value, or the empty
// text. `onTheLine`: the value stands between separators on the command line
// (user, password, line), so a '#' at either end is refused as well.
QString settingsFieldRefusal(const QString& caption, const QString& value, bool onTheLine,
                             bool english);

// The dial action's check of the number it is about to send (after the
// control characters the line drops): the message that refuses it, or the
// empty text when it may go.
QString numberRefusal(const QString& number, bool german);

// No telephone number needs more digits than this; a longer one is text that
// landed in the field by mistake (a whole copied page), and the server would
// drop its line anyway.
inline constexpr qsizetype kMaxNumberDigits = 64;

// The dial action's check of the cleaned number: the message that refuses a
// number of more than kMaxNumberDigits digits, '*' and '#', or the empty text.
QString numberLengthRefusal(const QString& cleaned, bool german);

} // namespace zelpho
