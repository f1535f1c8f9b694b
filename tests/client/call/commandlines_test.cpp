#include "client/call/commandlines.h"
#include "client/dialling/linefields.h"
#include "qtprint.h"

#include <gtest/gtest.h>

using namespace zelpho;

namespace {

Settings example(const char* anonym, const char* osx)
{
    Settings s;
    s.pub_User = "benutzer1";
    s.pub_password = "";
    s.pub_OrbelLine = "201";
    s.pub_AnonymLogin = anonym;
    s.pub_OSXuser = osx;
    return s;
}

QByteArray line(Command c, LoginMode m, const Settings& s, const QString& login = "benutzer1",
                const QString& number = "0301234567")
{
    return commandLine(c, m, s, login, number);
}

} // namespace

TEST(CommandLines, WorkedExamples)
{
    const Settings s = example("Nein", "Nein");
    using C = Command;
    using M = LoginMode;
    const struct
    {
        C command;
        M mode;
        const char* expected;
    } cases[] = {
        {C::MakeCall, M::ConfiguredUser, "linemakecall##benutzer1####201##zelpho0301234567\r\n"},
        {C::MakeCall, M::MacUser, "linemakecall##benutzer1####201##zelpho0301234567\r\n"},
        {C::MakeCall, M::Anonymous, "linemakecall######201##zelpho0301234567\r\n"},
        {C::Answer, M::ConfiguredUser, "lineanswer##benutzer1####\r\n"},
        {C::Answer, M::MacUser, "lineanswer##benutzer1####\r\n"},
        {C::Answer, M::Anonymous, "lineanswer######201\r\n"},
        {C::Drop, M::ConfiguredUser, "linedrop##benutzer1####201\r\n"},
        {C::Drop, M::MacUser, "linedrop##benutzer1####201\r\n"},
        {C::Drop, M::Anonymous, "linedrop######201\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line(c.command, c.mode, s), c.expected) << c.expected;
}

TEST(CommandLines, TwoCharacterRuleAppliesWhereTheProtocolMarksIt)
{
    Settings s = example("Nein", "Nein");
    s.pub_User = "b";
    s.pub_password = "p";
    s.pub_OrbelLine = "7";
    using C = Command;
    using M = LoginMode;
    const struct
    {
        C command;
        M mode;
        const char* login;
        const char* expected;
    } cases[] = {
        {C::MakeCall, M::ConfiguredUser, "x", "linemakecall########zelpho5\r\n"},
        {C::MakeCall, M::MacUser, "x", "linemakecall##x######zelpho5\r\n"},
        {C::MakeCall, M::Anonymous, "x", "linemakecall######7##zelpho5\r\n"},
        {C::Answer, M::ConfiguredUser, "x", "lineanswer######\r\n"},
        {C::Answer, M::MacUser, "x", "lineanswer######\r\n"},
        {C::Answer, M::MacUser, "xy", "lineanswer##xy####\r\n"},
        {C::Answer, M::Anonymous, "x", "lineanswer######\r\n"},
        {C::Drop, M::ConfiguredUser, "x", "linedrop##b##p##\r\n"},
        {C::Drop, M::MacUser, "x", "linedrop##x####\r\n"},
        {C::Drop, M::Anonymous, "x", "linedrop######7\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line(c.command, c.mode, s, c.login, "5"), c.expected) << c.expected;

    s.pub_password = "pw";
    EXPECT_EQ(line(C::MakeCall, M::ConfiguredUser, s, "x", "5"),
              "linemakecall####pw####zelpho5\r\n");
}

TEST(CommandLines, EmptyLineAndEmptyLoginName)
{
    Settings s = example("Nein", "Ja");
    s.pub_OrbelLine = "";
    EXPECT_EQ(line(Command::MakeCall, LoginMode::ConfiguredUser, s),
              "linemakecall##benutzer1######zelpho0301234567\r\n");
    EXPECT_EQ(line(Command::MakeCall, LoginMode::Anonymous, s),
              "linemakecall########zelpho0301234567\r\n");
    EXPECT_EQ(line(Command::Answer, LoginMode::Anonymous, s), "lineanswer######\r\n");
    EXPECT_EQ(line(Command::Drop, LoginMode::Anonymous, s), "linedrop######\r\n");

    s.pub_OrbelLine = "201";
    EXPECT_EQ(line(Command::MakeCall, LoginMode::MacUser, s, ""),
              "linemakecall######201##zelpho0301234567\r\n");
    EXPECT_EQ(line(Command::Answer, LoginMode::MacUser, s, ""), "lineanswer######\r\n");
    EXPECT_EQ(line(Command::Drop, LoginMode::MacUser, s, ""), "linedrop######201\r\n");
}

TEST(CommandLines, LoginModesChooseTheLinesInOrder)
{
    using M = LoginMode;
    const struct
    {
        const char* anonym;
        const char* osx;
        QList<M> dial;
        QList<M> drop;
    } cases[] = {
        {"Nein", "Nein", {M::ConfiguredUser}, {M::ConfiguredUser}},
        {"nein", "NEIN", {M::ConfiguredUser}, {M::ConfiguredUser}},
        {"", "Nein", {}, {}},
        {"Nein", "ja", {M::MacUser}, {M::MacUser}},
        {"Ja", "Nein", {M::Anonymous}, {M::Anonymous}},
        {"Ja", "Ja", {M::MacUser, M::Anonymous}, {M::MacUser, M::Anonymous}},
        {"", "", {}, {}},
    };
    for (const auto& c : cases) {
        const Settings s = example(c.anonym, c.osx);
        EXPECT_EQ(loginModes(s, Command::MakeCall), c.dial) << c.anonym << "/" << c.osx;
        EXPECT_EQ(loginModes(s, Command::Answer), c.dial) << c.anonym << "/" << c.osx;
        EXPECT_EQ(loginModes(s, Command::Drop), c.drop) << c.anonym << "/" << c.osx;
    }
    const QList<QByteArray> both = commandLines(Command::MakeCall, example("Ja", "Ja"), "me", "1");
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0], "linemakecall##me####201##zelpho1\r\n");
    EXPECT_EQ(both[1], "linemakecall######201##zelpho1\r\n");
    EXPECT_TRUE(commandLines(Command::Drop, example("", "Nein"), "me").isEmpty());
}

TEST(CommandLines, LineBreaksInValuesNeverSplitACommand)
{
    Settings s = example("Ja", "Ja");
    s.pub_OrbelLine = "2\r\n01";
    s.pub_password = "\npw";
    for (const QByteArray& l : commandLines(Command::MakeCall, s, "be\rnutzer", "030\n1234\r\n") +
                                   commandLines(Command::Answer, s, "x\ny") +
                                   commandLines(Command::Drop, s, "z")) {
        EXPECT_EQ(l.count('\r'), 1) << l.toStdString();
        EXPECT_EQ(l.count('\n'), 1) << l.toStdString();
        EXPECT_TRUE(l.endsWith("\r\n"));
    }
    EXPECT_EQ(commandLines(Command::MakeCall, s, "be\rnutzer", "030\n1234\r\n")[0],
              "linemakecall##benutzer##pw##201##zelpho0301234\r\n");
    // A one-character value padded by a line break still counts as one character.
    s.pub_OrbelLine = "7\n";
    EXPECT_EQ(commandLine(Command::Answer, LoginMode::Anonymous, s, ""), "lineanswer######\r\n");
}

TEST(CommandLines, NonAsciiValuesGoOutAsUtf8)
{
    Settings s = example("Nein", "Nein");
    s.pub_User = QString::fromUtf8("Müller");
    EXPECT_EQ(commandLine(Command::Answer, LoginMode::ConfiguredUser, s, ""),
              QByteArray("lineanswer##M\xc3\xbcller####\r\n"));
}

// A value may not bring separators or control characters of its own onto the
// line: "##" would shift every later field on the server's side, control
// characters are dropped; a '#' at the end of a value next to a separator
// would make one with it. A single '#' or '*' stays (service codes).
TEST(CommandLines, NoValueShiftsAFieldOrCarriesAControlCharacter)
{
    const struct
    {
        const char* name;
        const char* user;
        const char* password;
        const char* line;
        QString number;
        const char* expected; // the configured-user make-call line; "" when none may go
    } cases[] = {
        {"ordinary", "benutzer1", "pw", "201", "0301234",
         "linemakecall##benutzer1##pw##201##zelpho0301234\r\n"},
        {"service codes", "benutzer1", "pw", "201", "*31#030",
         "linemakecall##benutzer1##pw##201##zelpho*31#030\r\n"},
        {"single hashes inside", "a#b", "p#w", "2#01", "#31#",
         "linemakecall##a#b##p#w##2#01##zelpho#31#\r\n"},
        {"# ending the password", "benutzer1", "pw#", "201", "1", ""},
        {"# starting the line", "benutzer1", "pw", "#201", "1", ""},
        {"# ending the user", "benutzer#", "pw", "201", "1", ""},
        {"one-character # left out", "benutzer1", "#", "201", "1",
         "linemakecall##benutzer1####201##zelpho1\r\n"},
        {"## in the number", "benutzer1", "pw", "201", "1234##77", ""},
        {"## in the password", "benutzer1", "p##w", "201", "1", ""},
        {"## in the user", "be##n", "pw", "201", "1", ""},
        {"## in the line", "benutzer1", "pw", "2##01", "1", ""},
        {"## made by a dropped control", "benutzer1", "pw", "201", QString::fromUtf8("12#\x01#3"),
         ""},
        {"NUL", "benutzer1", "pw", "201", QString::fromUtf8("+49\0", 4) + "1",
         "linemakecall##benutzer1##pw##201##zelpho+491\r\n"},
        {"C0, ESC, DEL", "ben\x01utzer1", "p\x1b[2Jw",
         "2\x7f"
         "01",
         "+49\t1", "linemakecall##benutzer1##p[2Jw##201##zelpho+491\r\n"},
        {"C1 NEL", "benutzer1", "pw", "201",
         QString::fromUtf8("+49\xc2\x85"
                           "1"),
         "linemakecall##benutzer1##pw##201##zelpho+491\r\n"},
        {"U+2028, U+2029", "benutzer1", "pw", "201",
         QString::fromUtf8("+49\xe2\x80\xa8\xe2\x80\xa9"
                           "1"),
         "linemakecall##benutzer1##pw##201##zelpho+491\r\n"},
    };
    for (const auto& c : cases) {
        Settings s = example("Nein", "Nein");
        s.pub_User = c.user;
        s.pub_password = c.password;
        s.pub_OrbelLine = c.line;
        EXPECT_EQ(commandLine(Command::MakeCall, LoginMode::ConfiguredUser, s, "x", c.number),
                  c.expected)
            << c.name;
        const QList<QByteArray> lines = commandLines(Command::MakeCall, s, "x", c.number);
        EXPECT_EQ(lines.size(), QByteArray(c.expected).isEmpty() ? 0 : 1) << c.name;
    }

    // The guard looks only at the values a line carries: a spoilt password
    // stops no anonymous line, a spoilt line no configured answer.
    Settings s = example("Ja", "Nein");
    s.pub_password = "p##w";
    EXPECT_EQ(commandLines(Command::Drop, s, "x"), QList<QByteArray>{"linedrop######201\r\n"});
    s = example("Nein", "Nein");
    s.pub_OrbelLine = "2##01";
    EXPECT_EQ(commandLines(Command::Answer, s, "x"),
              QList<QByteArray>{"lineanswer##benutzer1####\r\n"});
    // A login name from the environment is held to the same rule.
    s = example("Nein", "Ja");
    EXPECT_TRUE(commandLines(Command::Drop, s, "me##x").isEmpty());
    // The drop line takes the password whatever its length: a lone '#' spoils it.
    s = example("Nein", "Nein");
    s.pub_password = "#";
    EXPECT_TRUE(commandLines(Command::Drop, s, "x").isEmpty());
    EXPECT_EQ(commandLines(Command::Answer, s, "x"),
              QList<QByteArray>{"lineanswer##benutzer1####\r\n"});
}

TEST(CommandLines, TheDialRefusesANumberThatStillHoldsTheSeparator)
{
    const struct
    {
        QString number;
        bool refused;
    } cases[] = {
        {"0301234", false},
        {"*31#0301234#", false},
        {"#", false},
        {"1234##77", true},
        {"##", true},
        {QString::fromUtf8("12#\x1b#3"), true},
        {QString::fromUtf8("12#\xe2\x80\xa8#3"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!numberRefusal(c.number, true).isEmpty(), c.refused) << c.number.toStdString();
        EXPECT_EQ(!numberRefusal(c.number, false).isEmpty(), c.refused) << c.number.toStdString();
    }
    EXPECT_EQ(numberRefusal("1##2", true),
              QString::fromUtf8("Die Nummer enthält \"##\" und wird nicht gewählt"));
    EXPECT_EQ(numberRefusal("1##2", false), "The number contains \"##\" and is not dialled");
}

TEST(CommandLines, TheDialRefusesANumberOfMoreThanSixtyFourDigits)
{
    const QString d64(kMaxNumberDigits, u'7');
    const struct
    {
        QString cleaned;
        bool refused;
    } cases[] = {
        {d64, false},
        {"+" + d64, false},
        {"*31#" + d64.left(60), false},
        {d64 + "7", true},
        {d64 + "#", true},
        {"+" + d64 + "7", true},
        {QString(32767, u'9'), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!numberLengthRefusal(c.cleaned, true).isEmpty(), c.refused) << c.cleaned.size();
        EXPECT_EQ(!numberLengthRefusal(c.cleaned, false).isEmpty(), c.refused) << c.cleaned.size();
    }
    EXPECT_EQ(numberLengthRefusal(d64 + "1", false),
              "The number has more than 64 digits and is not dialled");
    EXPECT_EQ(numberLengthRefusal(d64 + "1", true),
              QString::fromUtf8("Die Nummer hat mehr als 64 Ziffern und wird nicht gewählt"));
}

TEST(LineFields, ControlCharactersAreC0DelC1AndTheLineSeparators)
{
    for (char32_t c = 0; c < 0x20; ++c)
        EXPECT_TRUE(isControlCharacter(c)) << uint(c);
    for (char32_t c = 0x7f; c <= 0x9f; ++c)
        EXPECT_TRUE(isControlCharacter(c)) << uint(c);
    EXPECT_TRUE(isControlCharacter(0x2028));
    EXPECT_TRUE(isControlCharacter(0x2029));
    for (char32_t c :
         {U' ', U'#', U'*', U'~', U'\u00a0', U'\u00e4', U'\u2122', U'\u2027', U'\u202a'})
        EXPECT_FALSE(isControlCharacter(c)) << uint(c);
    EXPECT_TRUE(fitsInField(QString::fromUtf8("M\xc3\xbcller #1 *")));
    EXPECT_EQ(fieldFault("a##b"), FieldFault::SeparatorOrControl);
    EXPECT_EQ(fieldFault(QString::fromUtf8("a\0b", 3)), FieldFault::SeparatorOrControl);
    EXPECT_EQ(fieldFault("#ab"), FieldFault::HashAtEdge);
    EXPECT_EQ(fieldFault("ab#"), FieldFault::HashAtEdge);
    EXPECT_EQ(fieldFault("a#b*"), FieldFault::None);
    EXPECT_EQ(fieldFault(""), FieldFault::None);
}
