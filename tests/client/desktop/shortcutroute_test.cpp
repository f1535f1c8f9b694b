#include "client/desktop/gnomekeybindings.h"
#include "client/desktop/shortcutroute.h"
#include "qtprint.h"

#include <gtest/gtest.h>

using namespace zelpho;

namespace {

TEST(ShortcutRoute, TheDesktopsOwnWayComesFirstOnWayland)
{
    using R = ShortcutRoute;
    const struct
    {
        const char* name;
        DesktopFacts facts;
        ShortcutRoute expected;
    } cases[] = {
        // {display, wayland, gnome desktop, x11 connection, portal, gnome schemas}
        {"X11 session", {true, false, false, true, false, false}, R::X11Grabs},
        {"GNOME on X11: the grabs fire everywhere",
         {true, false, true, true, false, true},
         R::X11Grabs},
        {"X11 session with a portal", {true, false, false, true, true, false}, R::X11Grabs},
        {"no display at all", {true, false, false, false, true, true}, R::None},
        {"GNOME 43 on Wayland through XWayland",
         {true, true, true, true, false, true},
         R::GnomeKeybindings},
        {"GNOME 48 on Wayland: the portal", {true, true, true, true, true, true}, R::DesktopPortal},
        {"KDE Plasma 5.27 on Wayland", {true, true, false, true, true, false}, R::DesktopPortal},
        {"KDE on Wayland with GNOME's schemas installed, no portal",
         {true, true, false, true, false, true},
         R::X11Grabs},
        {"Sway: XWayland only", {true, true, false, true, false, false}, R::X11Grabs},
        {"native Wayland, nothing offered", {true, true, false, false, false, false}, R::None},
        {"native Wayland on GNOME", {true, true, true, false, false, true}, R::GnomeKeybindings},
        {"GNOME without its schemas", {true, true, true, true, false, false}, R::X11Grabs},
        {"offscreen in a GNOME session", {false, true, true, false, false, true}, R::None},
        {"offscreen in an X11 session", {false, false, false, true, true, true}, R::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseShortcutRoute(c.facts), c.expected) << c.name;
}

TEST(ShortcutRoute, ReadsTheSessionsOwnWords)
{
    EXPECT_TRUE(isWaylandSession("wayland", ""));
    EXPECT_TRUE(isWaylandSession("Wayland\n", ""));
    EXPECT_TRUE(isWaylandSession("", "wayland-0"));
    EXPECT_FALSE(isWaylandSession("x11", ""));
    EXPECT_FALSE(isWaylandSession("tty", ""));
    EXPECT_FALSE(isWaylandSession("", ""));

    EXPECT_TRUE(isGnomeDesktop("GNOME"));
    EXPECT_TRUE(isGnomeDesktop("ubuntu:GNOME"));
    EXPECT_TRUE(isGnomeDesktop("GNOME-Classic:GNOME"));
    EXPECT_FALSE(isGnomeDesktop("GNOME-Flashback"));
    EXPECT_FALSE(isGnomeDesktop("KDE"));
    EXPECT_FALSE(isGnomeDesktop("X-Cinnamon"));
    EXPECT_FALSE(isGnomeDesktop(""));
}

TEST(ShortcutRoute, HotkeyPageSaysWhereTheyLive)
{
    EXPECT_TRUE(shortcutRouteText(ShortcutRoute::GnomeKeybindings, true)
                    .contains("GNOME keyboard settings"));
    EXPECT_TRUE(shortcutRouteText(ShortcutRoute::DesktopPortal, true).contains("desktop portal"));
    EXPECT_TRUE(shortcutRouteText(ShortcutRoute::X11Grabs, true).contains("X11"));
    EXPECT_TRUE(shortcutRouteText(ShortcutRoute::GnomeKeybindings, false)
                    .contains("GNOME-Tastatureinstellungen"));
    EXPECT_TRUE(shortcutRouteText(ShortcutRoute::DesktopPortal, false).contains("Desktop-Portal"));
    EXPECT_TRUE(shortcutRouteText(ShortcutRoute::None, false).contains("zelpho --dial-selection"));
}

KeyEquivalent keys(unsigned modifiers, char32_t key)
{
    return KeyEquivalent{modifiers, key};
}

TEST(GnomeKeybindings, RegistrationsBecomeEntries)
{
    EXPECT_EQ(gtkAccelerator(keys(ModControl | ModSuper, U'W')), "<Control><Super>w");
    EXPECT_EQ(gtkAccelerator(keys(ModAlt | ModShift, U'Z')), "<Alt><Shift>z");
    EXPECT_EQ(gtkAccelerator(keys(ModSuper, U'1')), "<Super>1");
    EXPECT_EQ(gtkAccelerator(keys(ModControl, U'\u00c4')), ""); // no accelerator name here
    EXPECT_EQ(gtkAccelerator(keys(ModControl, U'<')), "");

    const std::vector<GlobalShortcut> installer{
        {Action::Dial, keys(ModControl | ModSuper, U'W')},
        {Action::DialClipboard, keys(ModControl | ModSuper, U'Z')},
        {Action::Answer, keys(ModControl | ModSuper, U'A')},
        {Action::HangUp, keys(ModControl | ModSuper, U'T')},
    };
    const std::vector<GnomeKeybinding> entries =
        gnomeKeybindings(installer, "/usr/lib/zelpho/zelpho", true);
    const QString folder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
    const std::vector<GnomeKeybinding> expected{
        {folder + "zelpho-dial/", "Zelpho: dial the selected number",
         "/usr/lib/zelpho/zelpho --dial-selection", "<Control><Super>w"},
        {folder + "zelpho-dial-clipboard/", "Zelpho: dial the clipboard",
         "/usr/lib/zelpho/zelpho --dial-clipboard", "<Control><Super>z"},
        {folder + "zelpho-answer/", "Zelpho: answer", "/usr/lib/zelpho/zelpho --answer",
         "<Control><Super>a"},
        {folder + "zelpho-hangup/", "Zelpho: hang up", "/usr/lib/zelpho/zelpho --hangup",
         "<Control><Super>t"},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].path, expected[i].path);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].command, expected[i].command);
        EXPECT_EQ(entries[i].binding, expected[i].binding);
        EXPECT_TRUE(isOwnGnomeKeybindingPath(entries[i].path));
    }
    EXPECT_EQ(gnomeKeybindings(installer, "/usr/bin/zelpho", false)[0].name,
              "Zelpho: markierte Nummer wählen");

    // Typed keys are never held system-wide; a key without an accelerator
    // name is left out; a path with blanks or quotes is quoted as GNOME
    // splits the command (as a shell would).
    const std::vector<GnomeKeybinding> some =
        gnomeKeybindings({{Action::Dial, keys(0, U'W')},
                          {Action::DialClipboard, keys(ModShift, U'Z')},
                          {Action::Answer, keys(ModControl, U'\u00c4')},
                          {Action::HangUp, keys(ModControl | ModAlt, U'T')}},
                         "/home/ann/My Apps/it's/zelpho", true);
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some[0].path, folder + "zelpho-hangup/");
    EXPECT_EQ(some[0].command, R"('/home/ann/My Apps/it'\''s/zelpho' --hangup)");
    EXPECT_EQ(some[0].binding, "<Control><Alt>t");

    EXPECT_FALSE(isOwnGnomeKeybindingPath(folder + "custom0/"));
    EXPECT_FALSE(isOwnGnomeKeybindingPath(folder + "zelpho-dial"));
    EXPECT_FALSE(isOwnGnomeKeybindingPath(folder + "zelpho-other/"));
}

TEST(GnomeKeybindings, MergingKeepsTheUsersOwnEntries)
{
    const QString folder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
    const QString dial = folder + "zelpho-dial/", hangup = folder + "zelpho-hangup/",
                  answer = folder + "zelpho-answer/";
    const QString user0 = folder + "custom0/", user1 = folder + "custom1/";
    auto own = [](std::initializer_list<QString> paths) {
        std::vector<GnomeKeybinding> out;
        for (const QString& path : paths)
            out.push_back({path, "n", "c", "<Super>x"});
        return out;
    };
    const struct
    {
        const char* name;
        QStringList current;
        std::vector<GnomeKeybinding> own;
        QStringList expected;
    } cases[] = {
        {"first start, empty list", {}, own({dial, hangup}), {dial, hangup}},
        {"first start beside the user's own", {user0, user1}, own({dial}), {user0, user1, dial}},
        {"second start: nothing changes",
         {user0, dial, user1, hangup},
         own({dial, hangup}),
         {user0, dial, user1, hangup}},
        {"a registration switched off", {user0, dial, hangup}, own({dial}), {user0, dial}},
        {"forget: only the user's own stay",
         {dial, user0, answer, user1, hangup},
         own({}),
         {user0, user1}},
        {"a doubled entry of ours once", {dial, user0, dial}, own({dial}), {dial, user0}},
        {"the user's doubles are theirs", {user0, user0}, own({}), {user0, user0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mergedKeybindingList(c.current, c.own), c.expected) << c.name;
}

} // namespace
