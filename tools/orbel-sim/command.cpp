/*
 * Reads command lines meant for an Orbel server from raw bytes and turns lines and commands into
 * printable, password-masked log text. parseCommandLine checks length and UTF-8, splits on "##",
 * picks the verb by the first field and checks the field count before copying fields into a
 * Command. maskedExcerpt handles any line, parsed or not: it masks the password field and then
 * decodes one sequence at a time so bad bytes still show. escaped and escapeChar keep terminal
 * controls out of every shown text, and describe builds on them and verbName.
 */
#include "command.h"

#include <QList>
#include <QStringDecoder>

namespace orbelsim {

namespace {

const QByteArray kSeparator = "##";
const QByteArray kTag = "zelpho";

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Empty fields are kept: "a####b" gives "a", "", "b", and an empty input gives one empty field, so
// the result is never empty and first() is always allowed.
QList<QByteArrayView> splitFields(QByteArrayView bytes)
{
    QList<QByteArrayView> fields;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = bytes.indexOf(kSeparator, from);
        if (at < 0)
            break;
        fields.append(bytes.sliced(from, at - from));
        from = at + kSeparator.size();
    }
    fields.append(bytes.sliced(from));
    return fields;
}

// Length of the valid UTF-8 sequence at the start of `bytes`, 0 when there is none.
qsizetype utf8SequenceLength(QByteArrayView bytes)
{
    // Callers pass non-empty bytes. Lead bytes 0x80–0xc1 and above 0xf4 start no valid sequence
    // and give 0.
    const uchar lead = static_cast<uchar>(bytes.front());
    qsizetype length = 0;
    if (lead < 0x80)
        length = 1;
    else if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4;
    // The decoder refuses what the lead byte alone does not, such as a bad continuation byte;
    // "\xc3\xa9" gives 2, "\xc3" alone gives 0.
    if (length == 0 || bytes.size() < length || !decodeUtf8(bytes.first(length)))
        return 0;
    return length;
}

QString escapeChar(char32_t c)
{
    switch (c) {
    case '\r':
        return QStringLiteral("\\r");
    case '\n':
        return QStringLiteral("\\n");
    case '\t':
        return QStringLiteral("\\t");
    case '"':
        return QStringLiteral("\\\"");
    case '\\':
        return QStringLiteral("\\\\");
    default:
        break;
    }
    // Controls, format characters (bidi overrides, zero-width marks), private and
    // unassigned code points, and line separators: anything a terminal might act on
    // or a reader might not see.
    const bool control = !QChar::isPrint(c) || c == 0x2028 || c == 0x2029;
    if (control)
        return QStringLiteral("\\u{%1}").arg(static_cast<uint>(c), 0, 16);
    return QString::fromUcs4(&c, 1);
}

// How many fields the form of a command word has; 0 for an unknown word.
qsizetype fieldsOfForm(QByteArrayView word)
{
    // The same field counts that parseCommandLine expects for each word.
    if (word == "linemakecall")
        return 5;
    if (word == "lineanswer" || word == "linedrop")
        return 4;
    return 0;
}

} // namespace

QString verbName(Verb verb)
{
    switch (verb) {
    case Verb::MakeCall:
        return QStringLiteral("make call");
    case Verb::Answer:
        return QStringLiteral("answer");
    case Verb::Drop:
        return QStringLiteral("drop");
    }
    return QString();
}

ParseResult parseCommandLine(QByteArrayView bytes)
{
    ParseResult result;
    if (bytes.isEmpty()) {
        result.problem = QStringLiteral("empty line");
        return result;
    }
    // The length is checked before decoding, so an overlong line is never decoded.
    if (bytes.size() > kMaxLineBytes) {
        result.problem = QStringLiteral("line longer than %1 bytes").arg(kMaxLineBytes);
        return result;
    }
    if (!decodeUtf8(bytes)) {
        result.problem = QStringLiteral("bytes that are not UTF-8");
        return result;
    }
    const QList<QByteArrayView> fields = splitFields(bytes);
    const QByteArrayView word = fields.first();
    Command command;
    qsizetype expected = 4;
    if (word == "linemakecall") {
        command.verb = Verb::MakeCall;
        expected = 5;
    } else if (word == "lineanswer") {
        command.verb = Verb::Answer;
    } else if (word == "linedrop") {
        command.verb = Verb::Drop;
    } else {
        result.problem =
            QStringLiteral("unknown command word \"%1\"").arg(escaped(QString::fromUtf8(word), 40));
        return result;
    }
    // "linedrop##u##p" has three fields and gives "drop needs 4 fields, this line has 3"; a
    // password holding "##" adds fields and is refused the same way.
    if (fields.size() != expected) {
        result.problem = QStringLiteral("%1 needs %2 fields, this line has %3")
                             .arg(verbName(command.verb))
                             .arg(expected)
                             .arg(fields.size());
        return result;
    }
    // The whole line was checked as UTF-8 above, so these conversions lose nothing.
    command.user = QString::fromUtf8(fields[1]);
    command.password = QString::fromUtf8(fields[2]);
    command.line = QString::fromUtf8(fields[3]);
    if (command.verb == Verb::MakeCall) {
        if (!fields[4].startsWith(kTag)) {
            result.problem =
                QStringLiteral("make call without the tag \"zelpho\" before the number");
            return result;
        }
        // "zelpho0301234" gives the number "0301234"; "zelpho" alone gives an empty number.
        command.number = QString::fromUtf8(fields[4].sliced(kTag.size()));
    }
    result.command = command;
    return result;
}

QString escaped(QStringView text, qsizetype maxChars)
{
    QString out;
    qsizetype count = 0;
    // Counts code points, not UTF-16 units. With maxChars 3, "abcd" gives "abc..." while "abc"
    // gives "abc".
    for (const char32_t c : text.toUcs4()) {
        if (count == maxChars) {
            out += QStringLiteral("...");
            break;
        }
        out += escapeChar(c);
        ++count;
    }
    return out;
}

QString maskedExcerpt(QByteArrayView bytes, qsizetype maxChars)
{
    const QList<QByteArrayView> fields = splitFields(bytes);
    // More fields than the form has: a value brought "##" of its own, and the
    // password may stand in any of the fields after the user, in pieces. All
    // of them go, as one "***", so not even its shape shows.
    const qsizetype form = fieldsOfForm(fields.first());
    // "linedrop##u##p##q##l" has five fields against four, so it shows as "linedrop##u##***"; an
    // unknown word has form 0 and is never treated as shifted.
    const bool shifted = form != 0 && fields.size() > form;
    QByteArray masked;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            masked += kSeparator;
        if (shifted && i == 2) {
            masked += "***";
            break;
        }
        // An empty password field stays empty, so a missing password shows as missing.
        if (i == 2 && !fields[i].isEmpty())
            masked += "***";
        else
            masked += fields[i].toByteArray();
    }
    // Character by character, so one bad byte shows as \xNN and the text around it
    // stays readable.
    QString out;
    qsizetype count = 0;
    QByteArrayView rest = masked;
    while (!rest.isEmpty()) {
        if (count == maxChars) {
            out += QStringLiteral("...");
            break;
        }
        const qsizetype length = utf8SequenceLength(rest);
        if (length == 0) {
            // The byte is shown as two lowercase hex digits, e.g. 0xff as "\xff".
            out += QStringLiteral("\\x%1").arg(static_cast<uchar>(rest.front()), 2, 16,
                                               QLatin1Char('0'));
            rest = rest.sliced(1);
        } else {
            const QString c = QString::fromUtf8(rest.first(length));
            out += escapeChar(c.toUcs4().front());
            rest = rest.sliced(length);
        }
        // One unit per decoded character or per bad byte, so maxChars limits what is shown, not
        // the number of input bytes.
        ++count;
    }
    return out;
}

QString describe(const Command& command)
{
    QString text = verbName(command.verb);
    text += QStringLiteral("  user \"%1\"").arg(escaped(command.user));
    // Only whether a password was given is shown, never its text or its length.
    text += command.password.isEmpty() ? QStringLiteral("  password (none)")
                                       : QStringLiteral("  password ***");
    text += QStringLiteral("  line \"%1\"").arg(escaped(command.line));
    if (command.verb == Verb::MakeCall)
        text += QStringLiteral("  number \"%1\"").arg(escaped(command.number));
    return text;
}

} // namespace orbelsim
