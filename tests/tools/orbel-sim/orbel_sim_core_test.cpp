#include "client/call/commandlines.h"
#include "command.h"
#include "linebook.h"
#include "linereader.h"
#include "qtprint.h"

#include <gtest/gtest.h>

using namespace orbelsim;

namespace {

QByteArray withoutEnding(QByteArray line)
{
    EXPECT_TRUE(line.endsWith("\r\n")) << line.constData();
    line.chop(2);
    return line;
}

Command command(Verb verb, const QString& user, const QString& line, const QString& number = {})
{
    return Command{verb, user, QStringLiteral("pw"), line, number};
}

QStringList texts(const QList<Transition>& transitions)
{
    QStringList out;
    for (const Transition& t : transitions)
        out.append(describe(t));
    return out;
}

} // namespace

// Every line the client's own builder makes must read back into the values it was made of.
TEST(OrbelSimParser, ReadsTheNineLinesTheClientSends)
{
    zelpho::Settings s;
    s.pub_User = "benutzer1";
    s.pub_password = "geheim";
    s.pub_OrbelLine = "TM 201";
    using C = zelpho::Command;
    using M = zelpho::LoginMode;
    const struct
    {
        C command;
        M mode;
        Verb verb;
        const char* user;
        const char* password;
        const char* line;
        const char* number;
    } cases[] = {
        {C::MakeCall, M::ConfiguredUser, Verb::MakeCall, "benutzer1", "geheim", "TM 201",
         "0301234567"},
        {C::MakeCall, M::MacUser, Verb::MakeCall, "maxm", "geheim", "TM 201", "0301234567"},
        {C::MakeCall, M::Anonymous, Verb::MakeCall, "", "", "TM 201", "0301234567"},
        {C::Answer, M::ConfiguredUser, Verb::Answer, "benutzer1", "geheim", "", ""},
        {C::Answer, M::MacUser, Verb::Answer, "maxm", "geheim", "", ""},
        {C::Answer, M::Anonymous, Verb::Answer, "", "", "TM 201", ""},
        {C::Drop, M::ConfiguredUser, Verb::Drop, "benutzer1", "geheim", "TM 201", ""},
        {C::Drop, M::MacUser, Verb::Drop, "maxm", "geheim", "TM 201", ""},
        {C::Drop, M::Anonymous, Verb::Drop, "", "", "TM 201", ""},
    };
    for (const auto& c : cases) {
        const QByteArray wire =
            withoutEnding(zelpho::commandLine(c.command, c.mode, s, "maxm", "0301234567"));
        SCOPED_TRACE(wire.constData());
        const ParseResult r = parseCommandLine(wire);
        ASSERT_TRUE(r.command) << r.problem.toStdString();
        EXPECT_EQ(r.command->verb, c.verb);
        EXPECT_EQ(r.command->user, c.user);
        EXPECT_EQ(r.command->password, c.password);
        EXPECT_EQ(r.command->line, c.line);
        EXPECT_EQ(r.command->number, c.number);
        const QString text = describe(*r.command);
        EXPECT_FALSE(text.contains("geheim")) << text.toStdString();
        EXPECT_EQ(text.contains("password ***"), *c.password != '\0') << text.toStdString();
    }
}

TEST(OrbelSimParser, EmptyFieldsAndNonAsciiValues)
{
    const struct
    {
        const char* wire;
        const char* user;
        const char* line;
        const char* number;
    } cases[] = {
        {"linemakecall##benutzer1######zelpho0301234567", "benutzer1", "", "0301234567"},
        {"linemakecall########zelpho5", "", "", "5"},
        {"lineanswer######", "", "", ""},
        {"linedrop######", "", "", ""},
        {"linedrop##J\xc3\xbcrgen####Zentrale \xe2\x82\xac", "J\xc3\xbcrgen",
         "Zentrale \xe2\x82\xac", ""},
    };
    for (const auto& c : cases) {
        const ParseResult r = parseCommandLine(c.wire);
        ASSERT_TRUE(r.command) << c.wire << ": " << r.problem.toStdString();
        EXPECT_EQ(r.command->user, QString::fromUtf8(c.user)) << c.wire;
        EXPECT_EQ(r.command->line, QString::fromUtf8(c.line)) << c.wire;
        EXPECT_EQ(r.command->number, QString::fromUtf8(c.number)) << c.wire;
    }
}

TEST(OrbelSimParser, FlagsMalformedLinesWithoutShowingThePassword)
{
    const struct
    {
        const char* name;
        QByteArray wire;
        const char* problem;
        const char* excerpt;
    } cases[] = {
        {"unknown word", "linehold##u##geheim##201", "unknown command word \"linehold\"",
         "linehold##u##***##201"},
        {"word in capitals", "LINEDROP##u##geheim##201", "unknown command word",
         "LINEDROP##u##***##201"},
        {"nothing but a word", "linedrop", "drop needs 4 fields, this line has 1", "linedrop"},
        {"answer one field short", "lineanswer##u##geheim",
         "answer needs 4 fields, this line has 3", "lineanswer##u##***"},
        // More fields than the form: any of them may hold a piece of a
        // password with "##" in it, so all go.
        {"drop one field more", "linedrop##u##geheim##201##x",
         "drop needs 4 fields, this line has 5", "linedrop##u##***"},
        {"password with ## in a drop", "linedrop##u##ge##heim##201", "drop needs 4 fields",
         "linedrop##u##***"},
        {"password with ## in a make call", "linemakecall##u##ge##he##im##201##zelpho1",
         "make call needs 5 fields", "linemakecall##u##***"},
        {"user with ## in an answer", "lineanswer##u##ser##geheim##", "answer needs 4 fields",
         "lineanswer##u##***"},
        {"make call without number field", "linemakecall##u##geheim##201",
         "make call needs 5 fields, this line has 4", "linemakecall##u##***##201"},
        {"make call without tag", "linemakecall##u##geheim##201##0301234567", "without the tag",
         "linemakecall##u##***##201##0301234567"},
        {"empty line", "", "empty line", ""},
        {"stray byte",
         "linedrop##u##geheim##2\xff"
         "01",
         "not UTF-8", "linedrop##u##***##2\\xff01"},
        {"overlong slash", "linedrop##\xc0\xaf##x##201", "not UTF-8",
         "linedrop##\\xc0\\xaf##***##201"},
        {"surrogate", "linedrop##\xed\xa0\x80##geheim##201", "not UTF-8",
         "linedrop##\\xed\\xa0\\x80##***##201"},
        {"cut sequence", "linedrop##u##geheim##\xe2\x82", "not UTF-8",
         "linedrop##u##***##\\xe2\\x82"},
        {"terminal escape in a word", "line\x1b[2Jdrop##u##geheim##201", "unknown command word",
         "line\\u{1b}[2Jdrop##u##***##201"},
        {"NUL byte", QByteArray("linedrop\0##u##geheim##201", 25), "unknown command word",
         "linedrop\\u{0}##u##***##201"},
        {"too long", "linedrop##u##geheim##" + QByteArray(kMaxLineBytes, '2'), "longer than 4096",
         "linedrop##u##***##2222"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult r = parseCommandLine(c.wire);
        EXPECT_FALSE(r.command);
        EXPECT_TRUE(r.problem.contains(c.problem)) << r.problem.toStdString();
        const QString excerpt = maskedExcerpt(c.wire);
        const QString start = QString::fromUtf8(c.excerpt);
        EXPECT_EQ(excerpt.left(start.size()), start);
        EXPECT_FALSE(excerpt.contains("geheim")) << excerpt.toStdString();
        EXPECT_FALSE(excerpt.contains("heim")) << excerpt.toStdString();
        EXPECT_LE(excerpt.size(), 80 * 8 + 3);
        for (const QChar ch : excerpt)
            EXPECT_TRUE(ch.isPrint()) << excerpt.toStdString();
    }
}

TEST(OrbelSimParser, AShiftedLineShowsNothingAfterTheUser)
{
    for (const char* wire : {"linedrop##u##ge##he##im##201", "linemakecall##u##p##w##201##zelpho1",
                             "lineanswer##u##p##w##", "linedrop##u######201"})
        EXPECT_EQ(maskedExcerpt(wire), QString::fromLatin1(wire).section("##", 0, 1) + "##***")
            << wire;
    // The right number of fields: only the password goes, as before.
    EXPECT_EQ(maskedExcerpt("linedrop##u##geheim##201"), "linedrop##u##***##201");
    EXPECT_EQ(maskedExcerpt("linedrop######201"), "linedrop######201");
}

TEST(OrbelSimParser, EscapesWhatATerminalWouldActOn)
{
    EXPECT_EQ(escaped(u"a\"b\\c\r\n\t"), R"(a\"b\\c\r\n\t)");
    EXPECT_EQ(escaped(u"\x1b[31mrot"), R"(\u{1b}[31mrot)");
    EXPECT_EQ(escaped(u"abc\u202edef"), R"(abc\u{202e}def)");
    EXPECT_EQ(escaped(u"a\u200bb\u2028c\u0085d\U000E69A6"),
              R"(a\u{200b}b\u{2028}c\u{85}d\u{e69a6})");
    EXPECT_EQ(escaped(u"J\u00fcrgen \u20ac"), u"J\u00fcrgen \u20ac");
    EXPECT_EQ(escaped(u"123456", 4), "1234...");
    EXPECT_EQ(escaped(u"1234", 4), "1234");
    EXPECT_EQ(maskedExcerpt(QByteArray(100, 'x'), 10), "xxxxxxxxxx...");
}

TEST(OrbelSimLineReader, CutsLinesAtEverySplitOfTheStream)
{
    const QByteArray stream = "linedrop######201\r\nlineanswer######201\nlinedrop######\r\n";
    const QList<QByteArray> expected = {"linedrop######201", "lineanswer######201",
                                        "linedrop######"};
    for (qsizetype cut1 = 0; cut1 <= stream.size(); ++cut1) {
        for (qsizetype cut2 = cut1; cut2 <= stream.size(); cut2 += 3) {
            LineReader reader(kMaxLineBytes);
            QList<QByteArray> lines;
            for (const QByteArray& piece :
                 {stream.first(cut1), stream.sliced(cut1, cut2 - cut1), stream.sliced(cut2)})
                for (const auto& item : reader.feed(piece)) {
                    EXPECT_EQ(item.kind, LineReader::Item::Kind::Line);
                    lines.append(item.bytes);
                }
            EXPECT_EQ(lines, expected) << "cuts at " << cut1 << " and " << cut2;
            EXPECT_FALSE(reader.finish());
        }
    }
}

TEST(OrbelSimLineReader, LimitIsExactAndCountsNoLineEnding)
{
    using K = LineReader::Item::Kind;
    const QByteArray full(kMaxLineBytes, 'a');
    const struct
    {
        const char* name;
        QList<QByteArray> pieces;
        QList<K> kinds;
    } cases[] = {
        {"limit with CR LF", {full + "\r\n"}, {K::Line}},
        {"limit, CR and LF apart", {full + "\r", "\n"}, {K::Line}},
        {"limit with LF", {full + "\n"}, {K::Line}},
        {"one over", {full + "a\r\n"}, {K::TooLong}},
        {"one over, LF apart", {full + "a", "\r\n"}, {K::TooLong}},
        {"one over in pieces", {full.first(100), full.sliced(100), "ab", "\n"}, {K::TooLong}},
        {"next line still read", {full + "aa\r\nlinedrop######\r\n"}, {K::TooLong, K::Line}},
    };
    for (const auto& c : cases) {
        LineReader reader(kMaxLineBytes);
        QList<K> kinds;
        for (const QByteArray& piece : c.pieces)
            for (const auto& item : reader.feed(piece)) {
                kinds.append(item.kind);
                EXPECT_LE(item.bytes.size(), kMaxLineBytes) << c.name;
            }
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
}

TEST(OrbelSimLineReader, EndlessLineKeepsTheBufferSmallAndIsFlaggedOnce)
{
    LineReader reader(kMaxLineBytes);
    const QByteArray chunk(65536, 'x');
    int flagged = 0;
    for (int i = 0; i < 160; ++i) { // 10 MiB without a line end
        for (const auto& item : reader.feed(chunk)) {
            EXPECT_EQ(item.kind, LineReader::Item::Kind::TooLong);
            ++flagged;
        }
        ASSERT_LE(reader.buffered(), kMaxLineBytes + 1);
    }
    EXPECT_EQ(flagged, 1);

    const auto items = reader.feed("zz\nlinedrop######201\r\n");
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].bytes, "linedrop######201");

    LineReader cut(kMaxLineBytes);
    EXPECT_EQ(cut.feed(chunk).size(), 1);
    EXPECT_FALSE(cut.finish()) << "a dropped line is not reported a second time at the end";
}

TEST(OrbelSimLineReader, UnfinishedLineAtTheEnd)
{
    LineReader reader(kMaxLineBytes);
    EXPECT_TRUE(reader.feed("linedrop######201\r\nlinedr").size() == 1);
    const auto rest = reader.finish();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->kind, LineReader::Item::Kind::Unterminated);
    EXPECT_EQ(rest->bytes, "linedr");
}

TEST(OrbelSimLineBook, OutsideCallIsAnsweredByTheFarEndUnlessTheLineMovedOn)
{
    LineBook book;
    auto made = book.apply(command(Verb::MakeCall, "u", "201", "0301234567"));
    EXPECT_EQ(made.line, "201");
    EXPECT_EQ(texts(made.transitions), QStringList{"201: idle -> dialling"});
    ASSERT_NE(made.ticket, 0u);
    EXPECT_EQ(texts(book.farEndAnswered("201", made.ticket)),
              QStringList{"201: dialling -> talking"});
    EXPECT_TRUE(book.farEndAnswered("201", made.ticket).isEmpty()) << "answered once only";

    // Dropped before the far end answered: the late answer changes nothing.
    made = book.apply(command(Verb::MakeCall, "u", "201", "0301234567"));
    EXPECT_EQ(texts(made.transitions), QStringList{"201: talking -> dialling"});
    EXPECT_EQ(texts(book.apply(command(Verb::Drop, "u", "201")).transitions),
              QStringList{"201: dialling -> idle"});
    EXPECT_TRUE(book.farEndAnswered("201", made.ticket).isEmpty());
    EXPECT_EQ(book.state("201"), LineState::Idle);

    // Dialled again before the first call was answered: only the second ticket counts.
    const auto first = book.apply(command(Verb::MakeCall, "u", "201", "1"));
    const auto second = book.apply(command(Verb::MakeCall, "u", "201", "2"));
    EXPECT_TRUE(book.farEndAnswered("201", first.ticket).isEmpty());
    EXPECT_EQ(texts(book.farEndAnswered("201", second.ticket)),
              QStringList{"201: dialling -> talking"});
}

TEST(OrbelSimLineBook, InHouseCallRingsTheOtherLine)
{
    LineBook book;
    book.apply(command(Verb::Drop, "", "202")); // the server now knows line 202
    const auto made = book.apply(command(Verb::MakeCall, "", "201", "202"));
    EXPECT_EQ(texts(made.transitions),
              (QStringList{"201: idle -> dialling", "202: idle -> ringing"}));
    EXPECT_EQ(made.ticket, 0u);
    EXPECT_EQ(texts(book.apply(command(Verb::Answer, "", "202")).transitions),
              (QStringList{"202: ringing -> talking", "201: dialling -> talking"}));
    EXPECT_EQ(texts(book.apply(command(Verb::Drop, "", "201")).transitions),
              (QStringList{"201: talking -> idle", "202: talking -> idle"}));

    // A busy line does not ring: the call goes out like any other.
    book.apply(command(Verb::Answer, "", "202"));
    const auto busy = book.apply(command(Verb::MakeCall, "", "201", "202"));
    EXPECT_EQ(texts(busy.transitions), QStringList{"201: idle -> dialling"});
    EXPECT_NE(busy.ticket, 0u);
}

TEST(OrbelSimLineBook, LineFromTheUserWhenTheCommandNamesNone)
{
    LineBook book;
    // An answer of a logged-in user carries no line: the user's last line is meant.
    book.apply(command(Verb::MakeCall, "benutzer1", "201", "0301234567"));
    EXPECT_EQ(texts(book.apply(command(Verb::Answer, "benutzer1", "")).transitions),
              QStringList{"201: dialling -> talking"});
    // A user never seen with a line: the user's name stands for the line.
    EXPECT_EQ(book.apply(command(Verb::Answer, "anna", "")).line, "anna");
    EXPECT_EQ(texts(book.apply(command(Verb::Answer, "anna", "")).transitions),
              QStringList{"anna: talking (unchanged)"});
    const auto none = book.apply(command(Verb::Drop, "", ""));
    EXPECT_TRUE(none.line.isEmpty());
    EXPECT_TRUE(none.transitions.isEmpty());
}

TEST(OrbelSimLineBook, HoldsAtMostItsLimitAndForgetsIdleLinesFirst)
{
    LineBook book(4);
    // Line a is in a call that lasts; b, c, d are idle after their drop.
    book.apply(Command{Verb::MakeCall, QString(), QString(), "a", "0301234"});
    for (const char* line : {"b", "c", "d"})
        book.apply(Command{Verb::Drop, QString(), QString(), line, QString()});
    book.apply(Command{Verb::Drop, QString(), QString(), "e", QString()});
    EXPECT_EQ(book.lineCount(), 4);
    EXPECT_EQ(book.state("a"), LineState::Dialling) << "the oldest line, but not idle";
    // Thousands of new names later the book is no larger.
    for (int i = 0; i < 5000; ++i)
        book.apply(Command{Verb::Drop, QStringLiteral("u%1").arg(i), QString(),
                           QStringLiteral("n%1").arg(i), QString()});
    EXPECT_EQ(book.lineCount(), 4);
    EXPECT_EQ(book.userCount(), 4);
    EXPECT_EQ(book.state("a"), LineState::Dialling);
    // A user's line is still found by the user name when it was seen lately.
    const LineBook::Outcome byUser =
        book.apply(Command{Verb::Answer, QStringLiteral("u4999"), QString(), QString(), QString()});
    EXPECT_EQ(byUser.line, "n4999");
}
