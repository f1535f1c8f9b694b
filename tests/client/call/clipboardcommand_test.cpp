#include "client/call/clipboardcommand.h"
#include "qtprint.h"

#include <gtest/gtest.h>

using namespace zelpho;

TEST(ClipboardCommand, OneTextIsOneCommand)
{
    const struct
    {
        const char* name;
        const char* text;
        Action action;
        const char* number;
    } cases[] = {
        {"number", ":%0301234567", Action::Dial, "0301234567"},
        {"number kept unchanged", ":% (030) 123-45 67\n", Action::Dial, " (030) 123-45 67\n"},
        {"text before the marker", "Anruf bei Meier\r\n:%089 12345", Action::Dial, "089 12345"},
        {"hang up", ":%t", Action::HangUp, ""},
        {"hang up upper case", ":%T", Action::HangUp, ""},
        {"hang up with blanks and line break", "  :%  t \r\n", Action::HangUp, ""},
        {"answer", ":%a", Action::Answer, ""},
        {"answer upper case after text", "x:%A\n", Action::Answer, ""},
        {"number beginning with t dials", ":%Tel. 030 1234", Action::Dial, "Tel. 030 1234"},
        {"number beginning with a dials", ":%a 030 1234", Action::Dial, "a 030 1234"},
        {"word ta dials", ":%ta", Action::Dial, "ta"},
        {"empty command dials nothing", ":%", Action::Dial, ""},
        {"only the first marker counts", ":%123 :%t", Action::Dial, "123 :%t"},
        {"second marker after a hang-up word", ":%t:%a", Action::Dial, "t:%a"},
    };
    for (const auto& c : cases) {
        const auto command = parseClipboardCommand(QString::fromUtf8(c.text));
        ASSERT_TRUE(command.has_value()) << c.name;
        EXPECT_EQ(command->action, c.action) << c.name;
        EXPECT_EQ(command->number, QString::fromUtf8(c.number)) << c.name;
    }
}

TEST(ClipboardCommand, TextWithoutMarkerIsNoCommand)
{
    for (const char* text : {"", "0301234567", "%:t", ": %t", ":", "%t", "50 % : 3"})
        EXPECT_FALSE(parseClipboardCommand(QString::fromUtf8(text)).has_value()) << text;
}

TEST(ClipboardCommand, WhatATakenCommandLeavesIsNoCommand)
{
    const struct
    {
        const char* text;
        const char* left;
    } cases[] = {
        {":%030 1234-56", "030 1234-56"},
        {"Anruf bei Meier\r\n:% (030) 123 \n", "(030) 123"},
        {":%123 :%t", "123 t"},
        {":%1::%%t", "1t"},
        {":%t", "t"},
        {" x :%A\n", "x A"},
        {":%", ""},
        {"Notiz:%  ", ""},
    };
    for (const auto& c : cases) {
        const QString left = clipboardCommandLeftover(QString::fromUtf8(c.text));
        EXPECT_EQ(left, QString::fromUtf8(c.left)) << c.text;
        EXPECT_FALSE(parseClipboardCommand(left).has_value()) << c.text;
    }
}
