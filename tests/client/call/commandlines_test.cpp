#include "client/call/commandlines.h"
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
    EXPECT_EQ(line(C::MakeCall, M::ConfiguredUser, s, "x", "5"), "linemakecall####pw####zelpho5\r\n");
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
    for (const QByteArray& l :
         commandLines(Command::MakeCall, s, "be\rnutzer", "030\n1234\r\n") +
             commandLines(Command::Answer, s, "x\ny") + commandLines(Command::Drop, s, "z")) {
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
