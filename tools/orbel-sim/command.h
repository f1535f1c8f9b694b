#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The command lines the client writes to an Orbel server, read back into their
// fields. Every form shares one layout: word##user##password##line, and for a
// make call one more field "zelpho" + number.
namespace orbelsim {

// A line longer than this (without its line ending) is not a command.
inline constexpr qsizetype kMaxLineBytes = 4096;

enum class Verb { MakeCall, Answer, Drop };

struct Command
{
    Verb verb = Verb::MakeCall;
    QString user;
    QString password;
    QString line;
    QString number;
};

struct ParseResult
{
    std::optional<Command> command; // set when the line is a command
    QString problem;                // why it is not, when it is not
};

// `bytes` is one line without its CR LF.
ParseResult parseCommandLine(QByteArrayView bytes);

QString verbName(Verb verb);

// Printable form of a text: control characters, quotes and backslashes escaped,
// cut to `maxChars` with "..." when longer. Keeps terminal escapes sent by a
// client from reaching the terminal that shows the log.
QString escaped(QStringView text, qsizetype maxChars = 80);

// Printable excerpt of raw bytes from the wire: bytes that are not UTF-8 become
// \xNN, and the third "##" field, where a password stands, is replaced by "***",
// so not even a malformed line shows a password. A line of a known command
// with more fields than its form has shows "***" for everything after the
// user: a password holding "##" may be spread over those fields.
QString maskedExcerpt(QByteArrayView bytes, qsizetype maxChars = 80);

// One readable text for a command: verb, user, password (masked), line, number.
QString describe(const Command& command);

} // namespace orbelsim
