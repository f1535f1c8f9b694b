#include "client/desktop/registeredshortcuts.h"
#include "qtprint.h"
#include "shared/platform.h"
#include "shared/shortcuts.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef ZELPHO_X11_HOTKEYS
#include "client/desktop/x11hotkeys.h"

#include <xcb/xproto.h>
#endif

using namespace zelpho;

namespace {

TEST(KeyEquivalent, ReadsWhatTheRegistrationLinesWrite)
{
    const struct
    {
        const char* name;
        const char* value;
        std::optional<KeyEquivalent> expected;
    } cases[] = {
        {"control and command", R"({ "key_equivalent" ="^@\U0057"; })",
         KeyEquivalent{ModControl | ModSuper, U'W'}},
        {"command alone", R"({ "key_equivalent" ="@\U0041"; })", KeyEquivalent{ModSuper, U'A'}},
        {"control alone", R"({ "key_equivalent" ="^\U0054"; })", KeyEquivalent{ModControl, U'T'}},
        {"option and shift", R"({ "key_equivalent" ="~$\U005A"; })",
         KeyEquivalent{ModAlt | ModShift, U'Z'}},
        {"lower-case escape", R"({ "key_equivalent" ="^@\u0071"; })",
         KeyEquivalent{ModControl | ModSuper, U'Q'}},
        {"the letter itself, lower case", R"({ "key_equivalent" = "@^w"; })",
         KeyEquivalent{ModControl | ModSuper, U'W'}},
        {"a digit", R"({ "key_equivalent" ="^@\U0031"; })",
         KeyEquivalent{ModControl | ModSuper, U'1'}},
        {"no modifier", R"({ "key_equivalent" ="\U0057"; })", KeyEquivalent{0, U'W'}},
        {"quoted key name and blanks", "  {\"key_equivalent\"=\"^\\U0057\"}  ",
         KeyEquivalent{ModControl, U'W'}},
        {"switched off", R"({ "key_equivalent" =""; })", std::nullopt},
        {"modifiers without a key", R"({ "key_equivalent" ="^@"; })", std::nullopt},
        {"two keys", R"({ "key_equivalent" ="^ab"; })", std::nullopt},
        {"short escape", R"({ "key_equivalent" ="^\U057"; })", std::nullopt},
        {"escape of a control character", R"({ "key_equivalent" ="^\U000A"; })", std::nullopt},
        {"escape of a blank", R"({ "key_equivalent" ="^\U0020"; })", std::nullopt},
        {"a lone backslash", R"({ "key_equivalent" ="^\\"; })", std::nullopt},
        {"escape of a lone surrogate", R"({ "key_equivalent" ="^@\UD800"; })", std::nullopt},
        {"escape of a noncharacter", R"({ "key_equivalent" ="^@\UFFFF"; })", std::nullopt},
        {"an emoji itself", "{ \"key_equivalent\" =\"^@\xF0\x9F\x98\x80\"; }",
         KeyEquivalent{ModControl | ModSuper, U'\U0001F600'}},
        {"other entry", R"({ "enabled_context_menu" = 0; })", std::nullopt},
        {"not a dictionary", R"("key_equivalent" ="^\U0057")", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<KeyEquivalent> got = parseKeyEquivalent(QString::fromUtf8(c.value));
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got && c.expected) {
            EXPECT_EQ(got->modifiers, c.expected->modifiers) << c.name;
            EXPECT_EQ(uint32_t(got->key), uint32_t(c.expected->key)) << c.name;
        }
    }
}

QString entry(const char* bundle)
{
    return QLatin1Char('"') + serviceIdentifier(QString::fromLatin1(bundle)) + QLatin1Char('"');
}

TEST(RegisteredShortcuts, TakesTheFourServicesInTheTablesOrder)
{
    QJsonObject status;
    status.insert(entry("ZelphoTrennen"), R"({ "key_equivalent" ="^@\U0054"; })");
    status.insert(entry("ZelphoWaehlen"), R"({ "key_equivalent" ="^@\U0057"; })");
    // Without the quotes the registration line adds, too.
    status.insert(serviceIdentifier("ZelphoAbheben"), R"({ "key_equivalent" ="@\U0041"; })");
    // Switched off: no shortcut for the clipboard.
    status.insert(entry("ZelphoClipboard"), R"({ "key_equivalent" =""; })");
    // Other programs' services are none of ours.
    status.insert("\"(null) - Other - runWorkflowAsService\"",
                  R"({ "key_equivalent" ="^\U0057"; })");
    status.insert(entry("ZelphoWaehlenX"), R"({ "key_equivalent" ="^\U0058"; })");

    const std::vector<GlobalShortcut> expected{
        {Action::Dial, {ModControl | ModSuper, U'W'}},
        {Action::Answer, {ModSuper, U'A'}},
        {Action::HangUp, {ModControl | ModSuper, U'T'}},
    };
    EXPECT_EQ(shortcutsFromServicesStatus(status), expected);
    EXPECT_TRUE(shortcutsFromServicesStatus({}).empty());
}

TEST(RegisteredShortcuts, ReadsBackWhatTheDefaultsToolKept)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    std::vector<GlobalShortcut> shortcuts{{Action::Dial, {}}};
    QString error;
    EXPECT_TRUE(readRegisteredShortcuts(&shortcuts, &error)) << "no store is no shortcut";
    EXPECT_TRUE(shortcuts.empty());

    // The dialog's and the installer's lines, through the shell to the real tool.
    for (const auto& [bundle, modifiers, code] :
         {std::tuple{"ZelphoWaehlen", "^@", "57"}, std::tuple{"ZelphoClipboard", "^@", "5A"},
          std::tuple{"ZelphoAbheben", "^@", "41"}, std::tuple{"ZelphoTrennen", "@", "54"}}) {
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", QFileInfo(DEFAULTS_TOOL).absolutePath() + ":" + env.value("PATH"));
        shell.setProcessEnvironment(env);
        shell.start("/bin/sh", {"-c", ShortCutCommand(serviceIdentifier(bundle), modifiers, code)});
        ASSERT_TRUE(shell.waitForFinished(10000));
        ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    }
    ASSERT_TRUE(readRegisteredShortcuts(&shortcuts, &error)) << error.toStdString();
    const std::vector<GlobalShortcut> expected{
        {Action::Dial, {ModControl | ModSuper, U'W'}},
        {Action::DialClipboard, {ModControl | ModSuper, U'Z'}},
        {Action::Answer, {ModControl | ModSuper, U'A'}},
        {Action::HangUp, {ModSuper, U'T'}},
    };
    EXPECT_EQ(shortcuts, expected);

    // A damaged store is an error, not a silent nothing.
    QFile damaged(config.path() + "/zelpho/defaults/pbs.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("{ not json");
    damaged.close();
    EXPECT_FALSE(readRegisteredShortcuts(&shortcuts, &error));
    EXPECT_TRUE(error.contains("pbs.json")) << error.toStdString();
    EXPECT_TRUE(shortcuts.empty());

    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(RegisteredShortcuts, HeldSystemWideOnlyWithSuperOrTwoOfTheOthers)
{
    const struct
    {
        unsigned modifiers;
        bool held;
    } cases[] = {
        {0, false},
        {ModShift, false},
        {ModControl, false}, // Control+V pastes in every program
        {ModAlt, false},
        {ModSuper, true},
        {ModSuper | ModShift, true},
        {ModControl | ModSuper, true},
        {ModControl | ModAlt, true},
        {ModControl | ModShift, true},
        {ModShift | ModAlt, true},
        {ModControl | ModAlt | ModShift, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mayHoldSystemWide({c.modifiers, U'V'}), c.held)
            << shortcutText({c.modifiers, U'V'}, true).toStdString();
}

// What is not held is named with its reason, once, in the status line's one
// line; the first service in the table's order keeps a combination.
TEST(RegisteredShortcuts, UnusableAndDuplicateRegistrationsAreNamed)
{
    QJsonObject status;
    status.insert(entry("ZelphoWaehlen"), R"({ "key_equivalent" ="^\U0056"; })");
    status.insert(entry("ZelphoClipboard"), R"({ "key_equivalent" ="^@\U0057"; })");
    status.insert(entry("ZelphoAbheben"), R"({ "key_equivalent" ="@^\U0077"; })");
    status.insert(entry("ZelphoTrennen"),
                  QString(R"({ "key_equivalent" ="^@%1"; })").arg(QString(5000, 'T')));
    std::vector<RefusedShortcut> refused;
    std::vector<GlobalShortcut> shortcuts = shortcutsFromServicesStatus(status, &refused);
    ASSERT_EQ(shortcuts.size(), 3u);
    for (const RefusedShortcut& r : sortOutUnholdable(&shortcuts))
        refused.push_back(r);
    using Reason = RefusedShortcut::Reason;
    const std::vector<GlobalShortcut> kept{{Action::DialClipboard, {ModControl | ModSuper, U'W'}}};
    EXPECT_EQ(shortcuts, kept);
    const std::vector<RefusedShortcut> expected{
        {Action::HangUp, Reason::Unreadable, {}, {}},
        {Action::Dial, Reason::Typing, {ModControl, U'V'}, {}},
        {Action::Answer, Reason::Duplicate, {ModControl | ModSuper, U'W'}, Action::DialClipboard},
    };
    EXPECT_EQ(refused, expected);
    EXPECT_EQ(refusalMessage(refused, true),
              "The shortcut registered for Disconnect names no key; "
              "Shortcut Ctrl+V (Dial) is not held system-wide: it needs Super, or two of Ctrl, "
              "Alt and Shift; "
              "Shortcut Ctrl+Super+W is registered twice: Dial from clipboard uses it, Answer not");
    EXPECT_EQ(refusalMessage(refused, false),
              "Das für Trennen eingetragene Tastenkürzel nennt keine Taste; "
              "Tastenkürzel Strg+V (Wählen) wird nicht systemweit belegt: es braucht Super oder "
              "zwei von Strg, Alt und Umschalt; "
              "Tastenkürzel Strg+Super+W ist doppelt eingetragen: Wahl aus Zwischenablage nutzt "
              "es, Abheben nicht");

    // Those another program holds come first, in one sentence; a key the
    // keyboard lacks is named as the user would write it, or by its code.
    const std::vector<RefusedShortcut> others{
        {Action::Dial, Reason::NoKey, {ModControl | ModSuper, U'\U0001F600'}, {}},
        {Action::Answer, Reason::Taken, {ModControl | ModSuper, U'A'}, {}},
        {Action::HangUp, Reason::Taken, {ModControl | ModSuper, U'T'}, {}},
        {Action::DialClipboard, Reason::NoKey, {ModSuper, char32_t(0x202E)}, {}},
    };
    EXPECT_EQ(refusalMessage(others, false),
              "Tastenkürzel Strg+Super+A, Strg+Super+T sind von einem anderen Programm belegt; "
              "Tastenkürzel Strg+Super+\xF0\x9F\x98\x80 (Wählen): diese Tastatur hat keine "
              "solche Taste; Tastenkürzel Super+U+202E (Wahl aus Zwischenablage): diese Tastatur "
              "hat keine solche Taste");
    EXPECT_EQ(refusalMessage({others[1]}, true),
              "Shortcut Ctrl+Super+A is taken by another program");
    EXPECT_EQ(refusalMessage({}, true), "");

    // Switched off is no refusal.
    refused.clear();
    status.insert(entry("ZelphoTrennen"), R"({ "key_equivalent" =""; })");
    shortcutsFromServicesStatus(status, &refused);
    EXPECT_TRUE(refused.empty());
}

TEST(RegisteredShortcuts, NamesTheKeysAsTheUserFindsThem)
{
    EXPECT_EQ(shortcutText({ModControl | ModSuper, U'W'}, false), "Strg+Super+W");
    EXPECT_EQ(shortcutText({ModControl | ModSuper, U'W'}, true), "Ctrl+Super+W");
    EXPECT_EQ(shortcutText({ModShift | ModAlt | ModSuper, U'1'}, true), "Alt+Shift+Super+1");
    EXPECT_EQ(shortcutText({0, U'Ä'}, false), "Ä");
}

#ifdef ZELPHO_X11_HOTKEYS
TEST(X11Keys, LockCombinationsCoverEveryLockState)
{
    // The usual mapping: NumLock on Mod2, no ScrollLock modifier.
    ModifierBits usual{XCB_MOD_MASK_4, XCB_MOD_MASK_1, XCB_MOD_MASK_2, 0};
    std::vector<uint16_t> got = lockCombinations(usual);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<uint16_t>{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                          XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2}));

    // NumLock elsewhere and a ScrollLock modifier: eight states.
    ModifierBits moved{XCB_MOD_MASK_4, XCB_MOD_MASK_1, XCB_MOD_MASK_3, XCB_MOD_MASK_5};
    got = lockCombinations(moved);
    EXPECT_EQ(got.size(), 8u);
    for (uint16_t mask : got)
        EXPECT_EQ(mask & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_3 | XCB_MOD_MASK_5), 0) << mask;

    // A lock key that shares Super's bit is no lock to ignore.
    ModifierBits shared{XCB_MOD_MASK_4, XCB_MOD_MASK_1, XCB_MOD_MASK_4, 0};
    got = lockCombinations(shared);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<uint16_t>{0, XCB_MOD_MASK_LOCK}));

    // Nor is one on Alt's bit.
    ModifierBits onAlt{XCB_MOD_MASK_4, XCB_MOD_MASK_1, XCB_MOD_MASK_2, XCB_MOD_MASK_1};
    got = lockCombinations(onAlt);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<uint16_t>{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                          XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2}));
}

TEST(X11Keys, ModifierMaskFollowsTheMapping)
{
    const ModifierBits bits{XCB_MOD_MASK_3, XCB_MOD_MASK_1, XCB_MOD_MASK_2, 0};
    EXPECT_EQ(modifierMask(ModControl | ModSuper, bits), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_3);
    EXPECT_EQ(modifierMask(ModShift | ModAlt, bits), XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1);
    EXPECT_EQ(modifierMask(0, bits), 0);
    // No Super key on this keyboard: the shortcut cannot be held.
    EXPECT_EQ(modifierMask(ModControl | ModSuper, ModifierBits{0, XCB_MOD_MASK_1, 0, 0}), 0);
    // No Alt key: an Alt shortcut cannot be held either.
    EXPECT_EQ(modifierMask(ModShift | ModAlt, ModifierBits{XCB_MOD_MASK_4, 0, XCB_MOD_MASK_2, 0}),
              0);
}

TEST(X11Keys, KeysymOfARegisteredKey)
{
    EXPECT_EQ(keysymFor(U'W'), 0x77u); // XK_w
    EXPECT_EQ(keysymFor(U'1'), 0x31u);
    EXPECT_EQ(keysymFor(U'Ä'), 0xc4u); // Latin-1: the character itself
    EXPECT_EQ(keysymFor(U'€'), 0x010020acu);
}

#endif

TEST(QtPlatform, XWaylandWhenTheUserChoseNothing)
{
    const struct
    {
        const char* name;
        const char* session;
        const char* display;
        const char* chosen;
        const char* expected;
    } cases[] = {
        {"wayland with XWayland", "wayland", ":0", "", "xcb"},
        {"session type in capitals", "Wayland", ":1", "", "xcb"},
        {"wayland without XWayland", "wayland", "", "", ""},
        {"the user chose wayland", "wayland", ":0", "wayland", ""},
        {"the user chose xcb", "wayland", ":0", "xcb", ""},
        {"an X11 session", "x11", ":0", "", ""},
        {"no session type", "", ":0", "", ""},
        {"a console", "tty", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::qtPlatformFor(c.session, c.display, c.chosen), QByteArray(c.expected))
            << c.name;
}

} // namespace
