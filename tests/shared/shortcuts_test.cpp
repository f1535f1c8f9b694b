#include "qtprint.h"
#include "shared/services.h"
#include "shared/shortcuts.h"

#include <QStringList>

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
        {"W", "41", "57"},  {"A", "57", "41"},  {"n", "57", "4E"}, {"Z", "57", "5A"},
        {"j", "57", "4A"},  {"", "57", "57"},   {"5", "41", "41"}, {"AB", "54", "54"},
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

TEST(ShortcutModifiers, ControlFirstAndCommandWhenNeitherIsTicked)
{
    const struct
    {
        const char* name;
        bool control;
        bool command;
        const char* text;
        bool commandForced;
    } cases[] = {
        {"both", true, true, "^@", false},
        {"Control only", true, false, "^", false},
        {"Command only", false, true, "@", false},
        {"neither: Command is ticked for the user", false, false, "@", true},
    };
    for (const auto& c : cases) {
        const ShortcutModifiers m = shortcutModifiers(c.control, c.command);
        EXPECT_EQ(m.text, c.text) << c.name;
        EXPECT_EQ(m.commandForced, c.commandForced) << c.name;
    }
}

TEST(Services, TableInTheClientsOrderWithSettingsAndKeys)
{
    const struct
    {
        Action action;
        const char* bundle;
        bool Settings::*command;
        bool Settings::*control;
        QString Settings::*key;
        const char* fallback;
        const char* installerKey;
        const char* clipboardCommand;
    } expected[] = {
        {Action::Dial, "ZelphoWaehlen", &Settings::pub_WahlCMD, &Settings::pub_WahlCTRL,
         &Settings::pub_WahlTaste, "57", "57", ""},
        // The clipboard service falls back to W, but the installer gives it Z.
        {Action::DialClipboard, "ZelphoClipboard", &Settings::pub_ZwischenAblageCMD,
         &Settings::pub_ZwischenAblageCTRL, &Settings::pub_ZwischenAblageTaste, "57", "5A", ""},
        {Action::Answer, "ZelphoAbheben", &Settings::pub_AbhebenCMD, &Settings::pub_AbhebenCTRL,
         &Settings::pub_AbhebenTaste, "41", "41", "a"},
        {Action::HangUp, "ZelphoTrennen", &Settings::pub_TrennenCMD, &Settings::pub_TrennenCTRL,
         &Settings::pub_TrennenTaste, "54", "54", "t"},
    };
    ASSERT_EQ(kServices.size(), std::size(expected));
    for (size_t i = 0; i < kServices.size(); ++i) {
        const Service& s = kServices[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.bundle);
        EXPECT_EQ(s.action, e.action);
        EXPECT_STREQ(s.bundle, e.bundle);
        EXPECT_EQ(s.command, e.command);
        EXPECT_EQ(s.control, e.control);
        EXPECT_EQ(s.key, e.key);
        EXPECT_STREQ(s.fallbackKeyCode, e.fallback);
        EXPECT_STREQ(s.installerKeyCode, e.installerKey);
        EXPECT_STREQ(s.clipboardCommand, e.clipboardCommand);
        EXPECT_EQ(&service(e.action), &s);
    }
    EXPECT_EQ(serviceIdentifier(service(Action::HangUp)),
              "(null) - ZelphoTrennen - runWorkflowAsService");
    EXPECT_EQ(bundleFolderName(service(Action::Answer)), "ZelphoAbheben.workflow");
}

TEST(Services, InstallerOrderIsDialAnswerHangUpClipboard)
{
    QStringList order;
    for (const Service* s : servicesInInstallerOrder())
        order << QLatin1String(s->bundle);
    EXPECT_EQ(order,
              (QStringList{"ZelphoWaehlen", "ZelphoAbheben", "ZelphoTrennen", "ZelphoClipboard"}));
}

// The build reads the bundle names out of services.h with a pattern; a row
// that the pattern misses would be a bundle that is never staged or installed.
TEST(Services, TheBuildReadsEveryBundleOfTheTable)
{
    QStringList table;
    for (const Service& s : kServices)
        table << QLatin1String(s.bundle);
    EXPECT_EQ(QString::fromLatin1(ZELPHO_SERVICE_BUNDLES).split(QLatin1Char(',')), table);
}
