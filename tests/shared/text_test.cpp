#include "qtprint.h"
#include "shared/text.h"

#include <gtest/gtest.h>

using namespace zelpho;

TEST(Text, SplitLinesAtEveryLineEnding)
{
    const struct
    {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r", {"a"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"a\r\r\nb\n", {"a", "", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitLines(QString::fromUtf8(c.text)), c.lines) << c.text;
}

TEST(Text, OneLineDropsLineBreaksOnly)
{
    EXPECT_EQ(oneLine("a\r\nb\rc\nd"), QString("abcd"));
    EXPECT_EQ(oneLine(" \t x \u2028"), QString(" \t x \u2028"));
    EXPECT_EQ(oneLine("\r\n"), QString());
}
