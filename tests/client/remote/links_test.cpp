/*
 * Tests the client's remote-control layer. parseLink turns tel:, callto: and sip: links into a
 * dialable number or a refusal with a reason. parseCommandLine picks a mode and at most one
 * request from the arguments. requestOutcome maps the way a forwarded request ended to an exit
 * status and a message. The tests also check the wire format: encodeRequest and encodeReply lines
 * are cut into pieces, reassembled by LineReader within a byte limit, and parsed back to equal
 * values. Each test walks a table of cases, and the text streamed after an expectation names the
 * failing case.
 */
#include "client/remote/commandline.h"
#include "client/remote/links.h"
#include "client/remote/request.h"
#include "qtprint.h"

#include <gtest/gtest.h>

using namespace zelpho::remote;

namespace {

// Decodes the literal's bytes as UTF-8 explicitly, so cases holding ä, €, emoji or control bytes
// compare against those exact characters.
QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

// Each link here must give ok and exactly the normalised number. Blanks, "-", "." and parentheses
// are dropped, percent-escapes are decoded, and an ext value is appended. A phone-context is
// prefixed only when it starts with "+" and the number itself has none; for example,
// "tel:1234;phone-context=+49-30" gives "+49301234". Scheme and parameter names match in any case,
// and unknown parameters such as isub are ignored. The 63-digit case is the longest number
// accepted.
TEST(Links, AcceptedLinksGiveTheirNumber)
{
    const struct
    {
        const char* link;
        const char* number;
    } cases[] = {
        {"tel:+49-30-1234-56", "+4930123456"},
        {"TEL:+49.30.123456", "+4930123456"},
        {"Tel:(030) 1234", "0301234"},
        {"tel://+4930123", "+4930123"},
        {"callto:+4930123", "+4930123"},
        {"callto://+49%2030%201234-56", "+4930123456"},
        {"tel:%2B4930123", "+4930123"},
        {"tel:+49%2030%201234-56;ext=7", "+49301234567"},
        {"tel:+4930123;EXT=45", "+493012345"},
        {"tel:1234;phone-context=+49-30", "+49301234"},
        {"tel:1234;Phone-Context=example.com", "1234"},
        {"tel:+4930123;phone-context=+1", "+4930123"},
        {"tel:+4930123;isub=12;foo=bar", "+4930123"},
        {"tel:*31#030", "*31#030"},
        {"tel:%2A31%23", "*31#"},
        {"sip:+4930123@example.com;user=phone", "+4930123"},
        {"SIP:0301234@pbx.local", "0301234"},
        {"sip:1234;phone-context=+4930@pbx", "+49301234"},
        {"tel:+123456789012345678901234567890123456789012345678901234567890123", // 63 digits + "+"
         "+123456789012345678901234567890123456789012345678901234567890123"},
        {"sip:0301234@pbx@example.com", "0301234"}, // the user part ends at the first "@"
    };
    for (const auto& c : cases) {
        const LinkNumber got = parseLink(u8(c.link));
        // The error is streamed only so a failing case shows the reason the parser gave.
        EXPECT_TRUE(got.ok) << c.link << ": " << got.error.toStdString();
        EXPECT_EQ(got.number, u8(c.number)) << c.link;
    }
}

// Each link here must be refused with an error containing the listed fragment. Splitting at "@"
// and ";" happens before percent-decoding, so "%40" or "%3B" cannot create a user part or a
// parameter; the decoded character stays in the number and fails the digits-only rule. A parameter
// repeated under any case or escape is refused outright rather than picking one value.
TEST(Links, RefusedLinksSayWhy)
{
    const struct
    {
        const char* link;
        const char* why; // a part of the message
    } cases[] = {
        {"tel:+4930%0D%0Adrop##x", "only digits"},
        {"tel:0301234%0A", "only digits"},
        {"tel:030%001234", "only digits"},
        {"tel:+49+30", "only digits"},
        {"tel:030+1", "only digits"},
        {"callto:skypename", "only digits"},
        {"tel:0800FLOWERS", "only digits"},
        {"tel:030/1234", "only digits"},
        {"sip:alice@example.com", "only digits"},
        {"sip:example.com", "before \"@\""},
        {"sip:+49301:secret@host", "only digits"},
        {"tel:", "no number"},
        {"tel:+", "no number"},
        {"tel:;ext=12", "no number"},
        {"tel:123;ext=12a", "extension"},
        {"tel:123;ext=", "extension"},
        {"tel:123;phone-context=+49x", "phone-context"},
        {"tel:%FF%FE", "UTF-8"},
        {"tel:+12345678901234567890123456789012345678901234567890123456789012345", "longer"},
        {"tel:+1234567890123456789012345678901234567890123456789012345678901234",
         "longer"}, // 64 digits + "+"
        {"tel:+123456789012345678901234567890123456789012345678901234567890;ext=12345", "longer"},
        {"tel:1234;phone-context=+", "phone-context"},
        {"mailto:x@y", "not a tel:"},
        // Split before decoding: an escaped "@" or ";" stays in the number.
        {"sip:0301235%40evil", "before \"@\""},
        {"sip:0301235%40evil@host", "only digits"},
        {"tel:0301235%3Bext=7", "only digits"},
        {"sip:0301235%3Bphone-context=+49@host", "only digits"},
        // A parameter given twice, in any case: neither value is guessed at.
        {"tel:0301235;ext=1;ext=2", "given twice"},
        {"tel:0301235;ext=1;EXT=1", "given twice"},
        {"tel:1234;phone-context=+49;phone-context=+1", "given twice"},
        {"tel:1234;isub=1;%69sub=2", "given twice"},
    };
    for (const auto& c : cases) {
        const LinkNumber got = parseLink(u8(c.link));
        EXPECT_FALSE(got.ok) << c.link << " gave " << got.number.toStdString();
        // Refusal must leave the number empty as well as clearing ok, so no partly parsed number
        // is ever handed back.
        EXPECT_TRUE(got.number.isEmpty()) << c.link;
        EXPECT_TRUE(got.error.contains(u8(c.why))) << c.link << ": " << got.error.toStdString();
    }
}

// After --dial, the next argument is always its text, even an empty one or one that looks like an
// option such as "--answer". --version wins over an earlier --dial. A bare tel: link becomes a
// Dial carrying the parsed number, not the raw link. --find and --hidden select their own modes.
TEST(CommandLine, RequestsAndStarts)
{
    using Kind = Request::Kind;
    const struct
    {
        QStringList args;
        Invocation::Mode mode;
        Kind kind;
        // Kind and text are compared only for Request mode, so the Show and empty text in other
        // rows are placeholders that are never checked.
        QString text;
    } cases[] = {
        {{}, Invocation::Mode::Start, Kind::Show, ""},
        {{"--help"}, Invocation::Mode::Help, Kind::Show, ""},
        {{"--dial", "x", "--version"}, Invocation::Mode::Version, Kind::Show, ""},
        {{"--dial", "030 1234"}, Invocation::Mode::Request, Kind::Dial, "030 1234"},
        {{"--dial=+49 30"}, Invocation::Mode::Request, Kind::Dial, "+49 30"},
        {{"--dial", ""}, Invocation::Mode::Request, Kind::Dial, ""},
        {{"--dial", "--answer"}, Invocation::Mode::Request, Kind::Dial, "--answer"},
        {{"--answer"}, Invocation::Mode::Request, Kind::Answer, ""},
        {{"--hangup"}, Invocation::Mode::Request, Kind::HangUp, ""},
        {{"--dial-clipboard"}, Invocation::Mode::Request, Kind::DialClipboard, ""},
        {{"--dial-selection", "--no-start"}, Invocation::Mode::Request, Kind::DialSelection, ""},
        {{"tel:+49-30-1234"}, Invocation::Mode::Request, Kind::Dial, "+49301234"},
        {{"--find", "Müller"}, Invocation::Mode::Find, Kind::Show, ""},
        {{"--find=030 12"}, Invocation::Mode::Find, Kind::Show, ""},
        // The largest text, counted in bytes: two bytes a character.
        {{"--dial", QString(kMaxDialText / 2, u'ä')},
         Invocation::Mode::Request,
         Kind::Dial,
         QString(kMaxDialText / 2, u'ä')},
        {{"--forget-shortcuts"}, Invocation::Mode::ForgetShortcuts, Kind::Show, ""},
        {{"--search-provider"}, Invocation::Mode::SearchProvider, Kind::Show, ""},
        {{"--hidden"}, Invocation::Mode::Start, Kind::Show, ""},
    };
    for (const auto& c : cases) {
        const Invocation inv = parseCommandLine(c.args);
        EXPECT_EQ(inv.mode, c.mode) << c.args.join(' ').toStdString();
        if (c.mode == Invocation::Mode::Request) {
            EXPECT_EQ(inv.request.kind, c.kind) << c.args.join(' ').toStdString();
            EXPECT_EQ(inv.request.text, c.text) << c.args.join(' ').toStdString();
        }
    }
    // findText, noStart and hidden are fields outside the request, so they are checked separately
    // from the table.
    EXPECT_EQ(parseCommandLine({"--find", "Müller"}).findText, u8("Müller"));
    EXPECT_EQ(parseCommandLine({"--find=030 12"}).findText, "030 12");
    EXPECT_TRUE(parseCommandLine({"--hangup", "--no-start"}).noStart);
    EXPECT_FALSE(parseCommandLine({"--hangup"}).noStart);
    EXPECT_TRUE(parseCommandLine({"--hidden"}).hidden);
    EXPECT_FALSE(parseCommandLine({}).hidden);
}

TEST(CommandLine, UsageErrors)
{
    const struct
    {
        QStringList args;
        const char* why;
    } cases[] = {
        {{"--dial"}, "needs the text"},
        {{"--answer", "--hangup"}, "one request"},
        {{"tel:1", "tel:2"}, "one request"},
        {{"--frobnicate"}, "unknown argument"},
        {{"0301234"}, "unknown argument"},
        {{"--no-start"}, "needs a request"},
        {{"--forget-shortcuts", "--answer"}, "goes alone"},
        {{"--no-start", "--forget-shortcuts"}, "goes alone"},
        {{"--search-provider", "--dial", "1"}, "--search-provider goes alone"},
        {{"--no-start", "--search-provider"}, "--search-provider goes alone"},
        {{"--hidden", "--dial", "1"}, "--hidden starts the client and takes no request"},
        {{"tel:1", "--hidden"}, "--hidden starts the client and takes no request"},
        {{"tel:%0D%0Adrop"}, "refused link \"tel:%0D%0Adrop\""},
        {{"tel:\x1b]0;x"}, "\\x1b"}, // control characters never reach the terminal
        {{"tel:\xc2\x9b"
          "31m"},
         "\\x9b"}, // C1: CSI
        {{"tel:\xe2\x80\xae"
          "1"},
         "\\u202e"}, // right-to-left override
        {{"callto:\xe2\x81\xa6x\xe2\x80\x8f\xe2\x80\xa8"}, "\\u2066x\\u200f\\u2028"},
        {{"--dial", QString(kMaxDialText + 1, u'1')}, "longer than"},
        {{"--find"}, "--find needs the text"},
        {{"--find", "  "}, "--find needs the text"},
        {{"--find", "a", "--dial", "1"}, "no other argument"},
        {{"--answer", "--find", "a"}, "one request"},
        {{"--find", "a", "--find", "b"}, "one request"},
        {{"--dial", QString(kMaxDialText / 2, u'ä') + "1"}, "longer than"}, // one byte more
        {{"--frob\x7f"}, "--frob\\x7f"},
    };
    for (const auto& c : cases) {
        const Invocation inv = parseCommandLine(c.args);
        EXPECT_EQ(inv.mode, Invocation::Mode::UsageError) << c.args.join(' ').toStdString();
        EXPECT_TRUE(inv.error.contains(u8(c.why))) << inv.error.toStdString();
        for (QChar ch : inv.error) {
            // The banned set is C0 controls, DEL and C1 (0x7F to 0x9F), the line and paragraph
            // separators and bidi embeddings and overrides (U+2028 to U+202E), the isolates
            // (U+2066 to U+2069), and the right-to-left mark U+200F.
            const char16_t u = ch.unicode();
            EXPECT_FALSE(u < 0x20 || (u >= 0x7f && u <= 0x9f) || (u >= 0x2028 && u <= 0x202e) ||
                         (u >= 0x2066 && u <= 0x2069) || u == 0x200f)
                << "U+" << std::hex << int(u) << " in " << inv.error.toStdString();
        }
    }
}

// What the requesting command prints and the status it ends with, for each
// way a request can end; a person at a terminal is told about a swallowed
// repeat, a desktop's shortcut command is not.
TEST(CommandLine, OutcomeOfARequest)
{
    using Kind = ForwardResult::Kind;
    // replied wraps a reply the client sent back. ended builds every other end, with its error
    // text and the blocked flag that only the FIFO case sets.
    auto replied = [](Reply reply) {
        ForwardResult r;
        r.kind = Kind::Replied;
        r.reply = reply;
        return r;
    };
    auto ended = [](Kind kind, const char* error, bool blocked = false) {
        ForwardResult r;
        r.kind = kind;
        r.error = QString::fromUtf8(error);
        r.blocked = blocked;
        return r;
    };
    // The same FIFO result gives status 3 with --no-start and 1 without, while both messages name
    // the FIFO.
    const ForwardResult fifo =
        ended(Kind::Failed,
              "/run/user/1/zelpho.sock is a FIFO (named pipe), not the client's socket", true);
    // Statuses traced by the rows: 0 sent, 1 nothing sent, 2 refused, 3 no client under
    // --no-start, 4 not known whether a line was sent. A repeated press, recognised as
    // repeatedPressReply's reply, is reported only when toTerminal is set. A different NotSent
    // reply at a terminal is printed as usual.
    const struct
    {
        const char* what;
        ForwardResult result;
        bool noStart;
        bool toTerminal;
        int status;
        const char* says; // "": nothing at all
    } cases[] = {
        {"sent", replied({Status::Sent, "030 1234"}), false, true, 0, ""},
        {"not sent", replied({Status::NotSent, "busy"}), false, false, 1, "nothing was sent: busy"},
        {"refused", replied({Status::Refused, "unknown request"}), false, false, 2,
         "refused: unknown request"},
        {"repeat, shortcut's command", replied(repeatedPressReply()), false, false, 1, ""},
        {"repeat, --no-start", replied(repeatedPressReply()), true, false, 1, ""},
        {"repeat, typed at a terminal", replied(repeatedPressReply()), false, true, 1,
         "nothing was sent: the same request came just before"},
        {"not a repeat, at a terminal", replied({Status::NotSent, "the same"}), false, true, 1,
         "nothing was sent: the same"},
        {"no client, --no-start", ended(Kind::NoClient, ""), true, false, 3, "no client runs"},
        {"not taken", ended(Kind::Failed, "not taken within 15 s"), true, false, 1,
         "nothing was sent: not taken within 15 s"},
        {"FIFO in the way, --no-start", fifo, true, false, 3, "is a FIFO (named pipe)"},
        {"FIFO in the way", fifo, false, true, 1, "is a FIFO (named pipe)"},
        {"taken, no answer", ended(Kind::Unknown, "closed the connection"), true, true, 4,
         "not known whether a line was sent: closed the connection"},
    };
    for (const auto& c : cases) {
        const RequestOutcome got = requestOutcome(c.result, c.noStart, c.toTerminal);
        EXPECT_EQ(got.status, c.status) << c.what;
        // An empty "says" demands an empty message, not just one containing "".
        if (*c.says == '\0')
            EXPECT_TRUE(got.message.isEmpty()) << c.what << ": " << got.message.toStdString();
        else
            EXPECT_TRUE(got.message.contains(u8(c.says)))
                << c.what << ": " << got.message.toStdString();
    }
}

// Each request must encode to a single newline-terminated line no longer than kMaxRequestLine,
// then survive the reader and parseRequest unchanged. The list covers CR LF, emoji, the largest
// text, an until value as the third field, and a name holding blanks, a quote and " name=", which
// must be escaped so they cannot pass as a separate field.
TEST(Requests, RoundTrip)
{
    using Kind = Request::Kind;
    // The dials with a name: blanks, quotes and " name=" in it, at its limit.
    for (const Request& r :
         {Request{Kind::Show, {}}, Request{Kind::Dial, u8("+49 (0)30 1234-56")},
          Request{Kind::Dial, u8("")}, Request{Kind::Dial, u8("a\r\nb ä€😀")},
          Request{Kind::DialClipboard, {}}, Request{Kind::DialSelection, {}},
          Request{Kind::Answer, {}}, Request{Kind::HangUp, {}},
          Request{Kind::Dial, QString(kMaxDialText, u'9')}, Request{Kind::Answer, {}, 123456789},
          Request{Kind::Dial, u8(""), 1}, Request{Kind::Dial, u8("0 30"), 42},
          Request{Kind::Show, u8("Anna Mü 030")}, Request{Kind::Show, u8("x"), 7},
          Request{Kind::Show, QString(kMaxDialText, u'9')},
          Request{Kind::Dial, u8("+49 30 1234-56"), 0, u8("Anna Müller")},
          Request{Kind::Dial, u8("030 1"), 9, u8("a \" name=b until=3 😀")},
          Request{Kind::Dial, QString(kMaxDialText, u'9'), 1, QString(kMaxDialName / 2, u'ä')}}) {
        const QByteArray line = encodeRequest(r);
        ASSERT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1) << "one line";
        EXPECT_LE(line.size(), kMaxRequestLine);
        LineReader reader(kMaxRequestLine);
        // In pieces of three bytes, as a socket may hand them over.
        for (qsizetype i = 0; i < line.size(); i += 3)
            reader.feed(QByteArrayView(line).sliced(i, std::min<qsizetype>(3, line.size() - i)));
        ASSERT_EQ(reader.state(), LineReader::State::Done);
        Request back;
        QString error;
        ASSERT_TRUE(parseRequest(reader.line(), &back, &error)) << error.toStdString();
        EXPECT_EQ(back, r);
    }
    // A text one character over kMaxDialText makes the encoder return an empty array rather than a
    // truncated line.
    EXPECT_TRUE(encodeRequest(Request{Kind::Dial, QString(kMaxDialText + 1, u'9')}).isEmpty());
    EXPECT_TRUE(encodeRequest(Request{Kind::Show, QString(kMaxDialText + 1, u'9')}).isEmpty());
    // A show without text is the line every earlier client takes; one with
    // text carries it as a dial does.
    EXPECT_EQ(encodeRequest(Request{Kind::Show, {}}), "zelpho1 show\n");
    EXPECT_EQ(encodeRequest(Request{Kind::Show, u8("Anna M")}), "zelpho1 show Anna%20M\n");
    // A name only on a dial, and only one that fits; a dial without one is
    // the line every earlier client takes.
    EXPECT_EQ(encodeRequest(Request{Kind::Dial, u8("030 1"), 0, u8("Anna M")}),
              "zelpho1 dial 030%201 name=Anna%20M\n");
    // A name over kMaxDialName is dropped, and the dial still goes out as the line without a name.
    EXPECT_EQ(encodeRequest(Request{Kind::Dial, u8("030 1"), 0, QString(kMaxDialName + 1, u'a')}),
              "zelpho1 dial 030%201\n");
    EXPECT_EQ(encodeRequest(Request{Kind::Show, u8("030 1"), 0, u8("Anna M")}),
              "zelpho1 show 030%201\n");
    Request shown;
    // until is accepted on a show and lands in the request's third member. A null error pointer is
    // allowed.
    ASSERT_TRUE(parseRequest("zelpho1 show 030%201234 until=9", &shown, nullptr));
    EXPECT_EQ(shown, (Request{Kind::Show, u8("030 1234"), 9}));

    for (const Reply& r : {Reply{Status::Sent, {}}, Reply{Status::NotSent, u8("Keine Verbindung")},
                           Reply{Status::Refused, u8("ä")}}) {
        const QByteArray line = encodeReply(r);
        Reply back;
        // chopped(1) strips the newline, since parseReply takes the line without it, as
        // reader.line() returns it for requests.
        ASSERT_TRUE(parseReply(QByteArrayView(line).chopped(1), &back));
        EXPECT_EQ(back, r);
    }
    // A message with line breaks and of any length stays one bounded line.
    const QByteArray longReply = encodeReply({Status::NotSent, QString(10000, u'ä') + "\r\nx"});
    EXPECT_LE(longReply.size(), kMaxReplyLine);
    EXPECT_EQ(longReply.count('\n'), 1);
    EXPECT_FALSE(encodeReply({Status::NotSent, u8("a\rb")}).contains('\r')) << "a lone CR";
    // Cut at its limit between characters of two, three and four bytes,
    // wherever the limit falls in one.
    for (const QString& wide : {u8("ä"), u8("€"), u8("😀")}) {
        for (const QString& lead : {u8(""), u8("a"), u8("ab"), u8("abc")}) {
            // Leads of zero to three bytes shift where the limit falls inside a two-, three- or
            // four-byte character. The line must end at most four bytes short of the limit without
            // a replacement character, so the cut lands on a character boundary.
            const QByteArray line = encodeReply({Status::NotSent, lead + wide.repeated(3000)});
            EXPECT_LE(line.size(), kMaxReplyLine);
            EXPECT_GE(line.size(), kMaxReplyLine - 4);
            Reply back;
            ASSERT_TRUE(parseReply(QByteArrayView(line).chopped(1), &back));
            EXPECT_FALSE(back.message.contains(QChar::ReplacementCharacter))
                << "cut inside a character: " << wide.toStdString() << " after " << lead.size();
        }
    }
}

// Each line must be refused with a non-empty error. Together the cases give the grammar: exactly
// "zelpho1", single blanks, a lowercase kind, at most one percent-escaped text field, and an until
// that is a positive number of bounded size given once. The name field is allowed only on a dial,
// given once and not empty.
TEST(Requests, BadLinesAreRefused)
{
    const char* lines[] = {
        "",
        "zelpho1",
        "zelpho1 ",
        "zelpho2 show",
        "zelpho1 show ",
        "zelpho1 show a b",
        "zelpho1 show %zz",
        "zelpho1 show %FF",
        "zelpho1 show  until=5",
        "zelpho1 dial",
        "zelpho1 dial 0 30",
        "zelpho1 dial %0",
        "zelpho1 dial %zz",
        "zelpho1 dial %FF",
        "zelpho1 hangupx",
        "ZELPHO1 show",
        "zelpho1  show",
        "zelpho1 answer ",
        "zelpho1 answer until=",
        "zelpho1 answer until=0",
        "zelpho1 answer until=12x",
        "zelpho1 answer until=1234567890123456789",
        "zelpho1 answer until=5 until=6",
        "zelpho1 answer x until=5",
        "zelpho1 dial 1 name=",
        "zelpho1 dial 1 name=a b",
        "zelpho1 dial 1 name=%FF",
        "zelpho1 dial 1 name=a name=b",
        "zelpho1 show 1 name=a",
        "zelpho1 answer name=a",
    };
    for (const char* line : lines) {
        Request r;
        QString error;
        EXPECT_FALSE(parseRequest(QByteArrayView(line), &r, &error)) << line;
        EXPECT_FALSE(error.isEmpty()) << line;
    }
    // Replies: a status from 0 to 2, a blank, the message.
    for (const char* line : {"3 x", "/ x", "9 ", "0", "0x"}) {
        Reply r;
        EXPECT_FALSE(parseReply(QByteArrayView(line), &r)) << line;
    }
}

TEST(Requests, ReaderHoldsAtMostItsLimit)
{
    // The limit counts the newline: seven bytes plus "\n" fill 8 exactly and still finish.
    LineReader exact(8);
    EXPECT_EQ(exact.feed("1234567\n"), LineReader::State::Done);
    EXPECT_EQ(exact.line(), "1234567");

    LineReader over(8);
    EXPECT_EQ(over.feed("1234"), LineReader::State::NeedMore);
    // Eight bytes with no newline already exceed the limit, so the reader turns Bad before any
    // further input arrives.
    EXPECT_EQ(over.feed("5678"), LineReader::State::Bad);
    // Bad is final, so even a newline does not recover the line.
    EXPECT_EQ(over.feed("\n"), LineReader::State::Bad) << "takes nothing after Bad";

    LineReader done(8);
    // After the first line the reader stays Done and ignores later input; line() keeps "ab".
    EXPECT_EQ(done.feed("ab\ncd\n"), LineReader::State::Done);
    EXPECT_EQ(done.feed("more"), LineReader::State::Done);
    EXPECT_EQ(done.line(), "ab");
}
