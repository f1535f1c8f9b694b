// The notice after an action from outside the window: whether there is one,
// and what it says, from the window's status line and the dialled number.
#include "qtprint.h"

#include "client/desktop/notice.h"

#include <gtest/gtest.h>

using namespace zelpho;

namespace {

// Each row gives an origin, whether the window is active and whether notices are switched on, with
// the expected result; in this table a notice is wanted only when all three allow it: the origin
// is not the window itself, the window is not active and notices are on.
TEST(Notice, OnlyForActionsFromOutsideWhileTheWindowIsNotActive)
{
    using O = ActionOrigin;
    const struct
    {
        ActionOrigin origin;
        bool windowActive;
        // The user's switch for notices; every row with it false expects no notice.
        bool on;
        bool wanted;
    } cases[] = {
        {O::Window, false, true, false}, // its own button, however it was pressed
        {O::Window, true, true, false},           {O::Shortcut, false, true, true},
        {O::Shortcut, true, true, false}, // the status line is in sight
        {O::Request, false, true, true},          {O::Request, true, true, false},
        {O::ClipboardCommand, false, true, true}, {O::ClipboardCommand, true, true, false},
        {O::Notification, false, true, true},     {O::Shortcut, false, false, false}, // turned off
        {O::Request, false, false, false},        {O::ClipboardCommand, false, false, false},
    };
    // The origin is streamed as its number, so a failing row can be found in the table by origin,
    // activeness and switch.
    for (const auto& c : cases)
        EXPECT_EQ(wantsNotice(c.origin, c.windowActive, c.on), c.wanted)
            << int(c.origin) << " active " << c.windowActive << " on " << c.on;
}

TEST(Notice, SaysWhatWasSentOrWhyNothingWas)
{
    // Used both as the status line and as the outcome's last member: where the status line is just
    // this address, the expected notice has an empty body.
    const QString address = QStringLiteral("127.0.0.1:4000");
    // A control character or a direction override in a number or a name comes out as a single
    // space or not at all, as the last row shows.
    const struct
    {
        const char* what;
        ActionOutcome outcome;
        // True gives the English wording, false the German one.
        bool english;
        // Summary, body and a flag; in this table the flag is true only for dials that were sent.
        Notice notice;
    } cases[] = {
        {"a dial from the directory",
         {Action::Dial, true, address, "030 1234-56", "Anna Müller", address},
         false,
         {"Wähle 030 1234-56 (Anna Müller)", "", true}},
        {"in English",
         {Action::Dial, true, address, "030 1234-56", "Anna Müller", address},
         true,
         {"Dialling 030 1234-56 (Anna Müller)", "", true}},
        {"a number without a name",
         {Action::Dial, true, address, "+49 (0)30 1234-56", "", address},
         false,
         {"Wähle +49 (0)30 1234-56", "", true}},
        {"from the clipboard",
         {Action::DialClipboard, true, address, "0301234", "", address},
         true,
         {"Dialling 0301234", "", true}},
        {"an extension left out: the status line says so",
         {Action::Dial, true, "Durchwahl 9 nicht mitgewählt", "030 1234 ext. 9", "", address},
         false,
         {"Wähle 030 1234 ext. 9", "Durchwahl 9 nicht mitgewählt", true}},
        {"answer", {Action::Answer, true, address, "", "", address}, false, {"Hebe ab", "", false}},
        {"hang up",
         {Action::HangUp, true, address, "", "", address},
         true,
         {"Hanging up", "", false}},
        {"no server",
         {Action::Dial, false, "Keine Verbindung zum Orbel", "030 1234", "", ""},
         false,
         {"Nicht gewählt", "Keine Verbindung zum Orbel", false}},
        {"nothing to dial",
         {Action::Dial, false, "Please enter a valid number", "", "", ""},
         true,
         {"Not dialled", "Please enter a valid number", false}},
        {"clipboard without a number",
         {Action::DialClipboard, false, "Bitte geben Sie eine Telefonnummer ein", "", "", ""},
         false,
         {"Nicht gewählt", "Bitte geben Sie eine Telefonnummer ein", false}},
        {"answer without a server",
         {Action::Answer, false, "No connection to Orbel!", "", "", ""},
         true,
         {"Not answered", "No connection to Orbel!", false}},
        {"hang up without a server",
         {Action::HangUp, false, "Keine Verbindung zum Orbel!", "", "", ""},
         false,
         {"Nicht aufgelegt", "Keine Verbindung zum Orbel!", false}},
        {"a refusal without a status line",
         {Action::Dial, false, "", "", "", ""},
         true,
         {"Not dialled", "Nothing was sent.", false}},
        {"a name with a direction override and a line break",
         {Action::Dial, true, address, "030\n1234", QString::fromUtf8("Anna\u202E\tMüller"),
          address},
         false,
         {"Wähle 030 1234 (Anna Müller)", "", true}},
    };
    // The description is printed on failure because the rows themselves are not printable.
    for (const auto& c : cases)
        EXPECT_EQ(noticeFor(c.outcome, c.english), c.notice) << c.what;
}

TEST(Notice, LongTextsAreCut)
{
    const QString longNumber = QString(300, u'1');
    // 300 digits and a 300-letter name would make a summary of over 600 characters without
    // cutting.
    const Notice n =
        noticeFor({Action::Dial, true, "x", longNumber, QString(300, u'A'), "x"}, false);
    // Sizes are counted in UTF-16 units, the unit QString counts.
    EXPECT_LE(n.summary.size(), 200);
    EXPECT_TRUE(n.summary.contains(QChar(0x2026)));
    // Runs of spaces and tabs become one space, and the ends are trimmed.
    EXPECT_EQ(noticeLine(QStringLiteral("  a \t b  ")), QStringLiteral("a b"));
    // The limit counts the ellipsis: three letters plus U+2026 make four units.
    EXPECT_EQ(noticeLine(QStringLiteral("abcdef"), 4), QStringLiteral("abc") + QChar(0x2026));
    // A pair of surrogates is never cut in half.
    const QString emoji = QString::fromUtf8("ab\xF0\x9F\x98\x80xyz");
    // Keeping "ab" plus the emoji's first unit would fill three of the four units but split the
    // pair, so the cut falls back to "ab" and the ellipsis, three units in all.
    EXPECT_EQ(noticeLine(emoji, 4), QStringLiteral("ab") + QChar(0x2026));
}

} // namespace
