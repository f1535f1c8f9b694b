#include "qtprint.h"
#include "shared/shortcuts.h"

#include <gtest/gtest.h>

using namespace zelpho;

TEST(ShortCutKeyCode, OneLetterGivesItsCodeAnythingElseTheFallback)
{
    const struct
    {
        const char* key;
        const char* fallback;
        const char* expected;
    } cases[] = {
        {"W", "41", "57"}, {"A", "57", "41"}, {"n", "57", "4E"}, {"Z", "57", "5A"},
        {"j", "57", "4A"}, {"", "57", "57"},  {"5", "41", "41"}, {"AB", "54", "54"},
        {" W", "57", "57"}, {"W ", "41", "41"}, {"Ä", "41", "41"}, {"[", "57", "57"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortCutKeyCode(QString::fromUtf8(c.key), c.fallback), c.expected)
            << "key '" << c.key << "'";
    // The dotless i upper-cases to I, but is not one of the 26 letters.
    EXPECT_EQ(ShortCutKeyCode(QString(QChar(0x0131)), "57"), "57");
}

TEST(ShortCutCommand, ExactCommandLine)
{
    EXPECT_EQ(ShortCutCommand(serviceIdentifier("ZelphoWaehlen"), "^@", "57"),
              "defaults write pbs NSServicesStatus -dict-add  "
              "'\"(null) - ZelphoWaehlen - runWorkflowAsService\"' "
              "'{ \"key_equivalent\" =\"^@\\U0057\"; }'");
    EXPECT_EQ(ShortCutCommand(serviceIdentifier("ZelphoAbheben"), "@", "42"),
              "defaults write pbs NSServicesStatus -dict-add  "
              "'\"(null) - ZelphoAbheben - runWorkflowAsService\"' "
              "'{ \"key_equivalent\" =\"@\\U0042\"; }'");
}

TEST(ShortCutCommand, ServicesInTheClientsOrderWithTheirFallbacks)
{
    ASSERT_EQ(kClientServices.size(), 4u);
    EXPECT_EQ(kClientServices[0].workflow, "ZelphoWaehlen");
    EXPECT_EQ(kClientServices[1].workflow, "ZelphoClipboard");
    EXPECT_EQ(kClientServices[1].fallbackCode, "57") << "the clipboard service falls back to W";
    EXPECT_EQ(kClientServices[2].workflow, "ZelphoAbheben");
    EXPECT_EQ(kClientServices[2].fallbackCode, "41");
    EXPECT_EQ(kClientServices[3].workflow, "ZelphoTrennen");
    EXPECT_EQ(kClientServices[3].fallbackCode, "54");
}
