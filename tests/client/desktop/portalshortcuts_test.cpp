#include "client/desktop/portalshortcuts.h"
#include "qtprint.h"

#include <gtest/gtest.h>

using namespace zelpho;

namespace {

TEST(PortalShortcuts, TriggerInTheShortcutsFormat)
{
    const struct
    {
        KeyEquivalent keys;
        const char* expected;
    } cases[] = {
        {{ModControl | ModSuper, U'W'}, "CTRL+LOGO+w"},
        {{ModControl | ModSuper, U'Z'}, "CTRL+LOGO+z"},
        {{ModSuper, U'A'}, "LOGO+a"},
        {{ModControl, U'T'}, "CTRL+t"},
        {{ModAlt | ModShift, U'Q'}, "SHIFT+ALT+q"},
        {{ModShift | ModControl | ModAlt | ModSuper, U'W'}, "SHIFT+CTRL+ALT+LOGO+w"},
        {{ModControl | ModSuper, U'1'}, "CTRL+LOGO+1"},
        {{ModControl | ModSuper, U'.'}, "CTRL+LOGO+period"},
        {{ModControl | ModSuper, U'-'}, "CTRL+LOGO+minus"},
        {{ModControl | ModSuper, U'Ä'}, "CTRL+LOGO+adiaeresis"},
        {{ModControl | ModSuper, U'ß'}, "CTRL+LOGO+ssharp"},
        // A key without a keysym name proposes nothing; the user picks one.
        {{ModControl | ModSuper, U'€'}, ""},
        {{ModControl | ModSuper, U'Ж'}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portalTrigger(c.keys), QString::fromLatin1(c.expected))
            << shortcutText(c.keys, true).toStdString();
}

TEST(PortalShortcuts, RequestAndSessionPathsOfACaller)
{
    const struct
    {
        const char* uniqueName;
        const char* token;
        const char* request;
        const char* session;
    } cases[] = {
        {":1.42", "zelpho_1", "/org/freedesktop/portal/desktop/request/1_42/zelpho_1",
         "/org/freedesktop/portal/desktop/session/1_42/zelpho_1"},
        {":1.2097", "t", "/org/freedesktop/portal/desktop/request/1_2097/t",
         "/org/freedesktop/portal/desktop/session/1_2097/t"},
        {":12.3.4", "a_b", "/org/freedesktop/portal/desktop/request/12_3_4/a_b",
         "/org/freedesktop/portal/desktop/session/12_3_4/a_b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(portalRequestPath(c.uniqueName, c.token), QString::fromLatin1(c.request));
        EXPECT_EQ(portalSessionPath(c.uniqueName, c.token), QString::fromLatin1(c.session));
    }
}

TEST(PortalShortcuts, IdsDescriptionsAndTriggersOfTheRegistrations)
{
    const std::vector<GlobalShortcut> registered = {
        {Action::Dial, {ModControl | ModSuper, U'W'}},
        {Action::DialClipboard, {ModControl | ModSuper, U'Z'}},
        {Action::Answer, {ModSuper, U'A'}},
        {Action::HangUp, {ModControl | ModSuper, U'T'}},
    };
    const QList<PortalShortcut> english = portalShortcutsFor(registered, true);
    ASSERT_EQ(english.size(), 4);
    const struct
    {
        const char* id;
        const char* english;
        const char* german;
        const char* trigger;
    } expected[] = {
        {"dial-selection", "Zelpho: dial the selected number", "Zelpho: markierte Nummer wählen",
         "CTRL+LOGO+w"},
        {"dial-clipboard", "Zelpho: dial the number on the clipboard",
         "Zelpho: Nummer aus der Zwischenablage wählen", "CTRL+LOGO+z"},
        {"answer", "Zelpho: answer the call", "Zelpho: Anruf annehmen (abheben)", "LOGO+a"},
        {"hangup", "Zelpho: hang up", "Zelpho: Gespräch trennen (auflegen)", "CTRL+LOGO+t"},
    };
    const QList<PortalShortcut> german = portalShortcutsFor(registered, false);
    for (int i = 0; i < 4; ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(english[i].id, QLatin1String(e.id));
        EXPECT_EQ(english[i].properties.value("description").toString(),
                  QString::fromUtf8(e.english));
        EXPECT_EQ(german[i].properties.value("description").toString(),
                  QString::fromUtf8(e.german));
        EXPECT_EQ(english[i].properties.value("preferred_trigger").toString(),
                  QLatin1String(e.trigger));
        EXPECT_EQ(actionOfPortalShortcut(english[i].id), registered[size_t(i)].action);
    }
    EXPECT_EQ(actionOfPortalShortcut("dial"), std::nullopt);
    EXPECT_EQ(actionOfPortalShortcut(""), std::nullopt);

    // Typed keys are not held system-wide; a key without a name is bound
    // without a proposal.
    const QList<PortalShortcut> some =
        portalShortcutsFor({{Action::Dial, {0, U'W'}},
                            {Action::Answer, {ModShift, U'A'}},
                            {Action::HangUp, {ModControl | ModSuper, U'€'}}},
                           true);
    ASSERT_EQ(some.size(), 1);
    EXPECT_EQ(some[0].id, "hangup");
    EXPECT_FALSE(some[0].properties.contains("preferred_trigger"));
    EXPECT_TRUE(some[0].properties.contains("description"));
}

TEST(PortalShortcuts, AHeldKeyIsOnePress)
{
    PressTracker presses;
    const qint64 stale = PressTracker::kStalePressMs;
    // Pressed, repeated, released, pressed again.
    EXPECT_TRUE(presses.press("dial-selection", 0));
    EXPECT_FALSE(presses.press("dial-selection", 500));
    for (qint64 t = 530; t < 10000; t += 30)
        EXPECT_FALSE(presses.press("dial-selection", t)) << t;
    presses.release("dial-selection");
    EXPECT_TRUE(presses.press("dial-selection", 10010));
    // Another shortcut while the first is held is a press of its own.
    EXPECT_TRUE(presses.press("hangup", 10020));
    EXPECT_FALSE(presses.press("hangup", 10050));
    // A release of one shortcut leaves the other held.
    presses.release("hangup");
    EXPECT_FALSE(presses.press("dial-selection", 10060));
    // Two deliberate presses a second apart whose release got lost.
    EXPECT_TRUE(presses.press("answer", 20000));
    EXPECT_TRUE(presses.press("answer", 20000 + stale + 1));
    // A release without a press changes nothing.
    presses.release("dial-clipboard");
    EXPECT_TRUE(presses.press("dial-clipboard", 30000));
}

} // namespace
