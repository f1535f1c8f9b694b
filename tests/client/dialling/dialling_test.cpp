#include "client/dialling/dialplan.h"
#include "client/dialling/dialrules.h"
#include "client/dialling/numbercleanup.h"
#include "client/dialling/numberforms.h"
#include "qtprint.h"

#include <gtest/gtest.h>

using namespace zelpho;

namespace {

struct Case
{
    const char* input;
    const char* expected;
};

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

Settings noOutsideLineRule()
{
    Settings s;
    s.pub_AKZ = "0";
    return s;
}

Settings ownOffice()
{
    Settings s;
    s.pub_Ortsvorwahl = "030";
    s.pub_AnlagenNr = "123";
    s.pub_L2 = true;
    return s;
}

} // namespace

TEST(NumberCleanup, DeleteWhiteSpaceDeleteZeroKonvertInNumerisch)
{
    for (const Case& c : {Case{"030 12-34", "0301234"}, Case{"030 (12) 34", "030(12)34"},
                          Case{"a\tb - c", "a\tbc"}, Case{"", ""}})
        EXPECT_EQ(DeleteWhiteSpace(u8(c.input)), u8(c.expected)) << c.input;
    for (const Case& c : {Case{"0049 30", "49 30"}, Case{"000", ""}, Case{"30 0", "30 0"},
                          Case{"", ""}, Case{" 0", " 0"}})
        EXPECT_EQ(DeleteZero(u8(c.input)), u8(c.expected)) << c.input;
    for (const Case& c : {Case{"*31#030/12", "*31#03012"}, Case{"030.12.34", "0301234"},
                          Case{"+49 (30) ä1", "49301"}, Case{"", ""}})
        EXPECT_EQ(KonvertInNumerisch(u8(c.input)), u8(c.expected)) << c.input;
}

TEST(NumberCleanup, LongTextsKeepTheirTail)
{
    const QString digits = QString(1500, u'7') + u'1';
    EXPECT_EQ(DeleteZero(QString(3, u'0') + digits), digits);
    EXPECT_EQ(DeleteZero(QString(2000, u'0') + u'5'), "5");

    const QString huge = QString(100000, u'5') + u'9';
    EXPECT_EQ(KonvertInNumerisch(huge), huge);
    EXPECT_EQ(preClean(huge), huge);
    Settings s = noOutsideLineRule();
    EXPECT_EQ(RufnummerAufbereiten(huge, s).number, huge);
}

TEST(NumberCleanup, PreCleanOfTheDialAction)
{
    const Case cases[] = {
        {"(030)1234567", "0301234567"},
        {"030.123.45", "030123.45"},
        {"0800FLOWERS", "0800"},
        {"030_5", "0305"},
        {"0aaaaaaaaaaaaa", "0a"},
        {"0AAAAAAAAAAAAA", "0a"},
        {"+49(30)1234567", "+49301234567"},
        {"abc", ""},
        {"030[]^_`\\[[[[[[[", "030[["},
        {"Tel. 030 (12)", "030 12"},
        {"ÄÖü030ß", "äöü030ß"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(preClean(u8(c.input)), u8(c.expected)) << c.input;
}

TEST(NumberCleanup, RufnummerAufbereitenWithoutOutsideLineRule)
{
    const struct
    {
        const char* input;
        const char* number;
        const char* field; // nullptr: the field is not written
    } cases[] = {
        {"(030) 12.34.56", "030123456", "030123456"},
        {"Tel. 030 123", "030123", "030123"},
        {"+49 (30) 123", "+4930123", nullptr},
        {"+49 30 Tel", "+4930", nullptr},
        {"030bbbbbbbbbbbbb", "030", "030"},
        // The "+" path keeps only what an exchange can dial.
        {"+030bbbbbbbbbbbbb", "+030", nullptr},
        {"", "", ""},
        {"030+1", "030+1", nullptr},
        {"+49 (30) (12)", "+493012", nullptr},
        {"+49 30 / 12:34", "+49301234", nullptr},
        {"+49 30 *31#", "+4930*31#", nullptr},
        {"*31#030", "*31#030", "*31#030"},
    };
    const Settings s = noOutsideLineRule();
    for (const auto& c : cases) {
        const PreparedNumber p = RufnummerAufbereiten(u8(c.input), s);
        EXPECT_EQ(p.number, u8(c.number)) << c.input;
        EXPECT_EQ(p.fieldWritten, c.field != nullptr) << c.input;
        if (c.field) {
            EXPECT_EQ(p.field, u8(c.field)) << c.input;
        }
    }
}

TEST(DialRules, LcrTableRewritesLeadingParts)
{
    const struct
    {
        const char* table;
        const char* number;
        const char* expected;
    } cases[] = {
        {"0049=0\r030=\r", "004930123", "123"},
        {"0049=0\r030=\r", "030123", "123"},
        {"0049=0\r030=\r", "4930123", "4930123"},
        {"30=", "03012", "03012"},
        {"0049 = 0", "004930", "004930"},
        {"0=9\n90=x", "0012", "x12"},
        {"0=9\r\n\r\nno rule\r=5\r", "012", "912"},
        {"a=b=c", "A1", "b=c1"},
        {"", "0301", "0301"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applyLcrTable(u8(c.number), u8(c.table)), u8(c.expected))
            << c.table << " on " << c.number;
}

TEST(DialRules, InHouseTest)
{
    const struct
    {
        const char* number;
        const char* expected;
        bool inHouse;
    } cases[] = {
        {"03012325", "25", true},
        {"3012325", "25", true},
        {"03012335", "03012335", false},
        {"0301230", "0301230", false},
        {"030123", "030123", false},
        {"0221555", "0221555", false},
        // The own prefix in the middle of a number belongs to another number.
        {"004930123250", "004930123250", false},
        {"022130123255", "022130123255", false},
    };
    for (const auto& c : cases) {
        Settings s = ownOffice();
        s.pub_ZielImHaus = !c.inHouse;
        EXPECT_EQ(LCRHausintern(u8(c.number), s), u8(c.expected)) << c.number;
        EXPECT_EQ(s.pub_ZielImHaus, c.inHouse) << c.number;
    }
}

TEST(DialRules, EmptyOwnPrefixIsNeverFound)
{
    Settings s;
    for (int d = 1; d <= 9; ++d)
        s.inHouseDigit(d) = true;
    EXPECT_EQ(LCRHausintern("0301234", s), "0301234");
    EXPECT_FALSE(s.pub_ZielImHaus);

    // Area code alone is an own prefix.
    s.pub_Ortsvorwahl = "089";
    EXPECT_EQ(LCRHausintern("08955", s), "55");
    EXPECT_TRUE(s.pub_ZielImHaus);
}

TEST(DialRules, OutsideLineCode)
{
    const struct
    {
        const char* akz;
        const char* rule1;
        const char* rule2;
        const char* number;
        const char* expected;
    } cases[] = {
        {"0", "0", "", "030123", "0030123"},
        {"0", "0", "", "123", "123"},
        {"0", "", "4", "12345", "012345"},
        {"0", "", "4", "1234", "1234"},
        {"0", "", "abc", "123456789", "123456789"},
        {"0", "", "0", "123456789", "123456789"},
        {"0", "", "-1", "", "0"},
        {"0", "", "-1", "5", "05"},
        {"0", "", "4x", "*31#5", "0*31#5"},
        {"0", "0", "1", "0123", "00123"},
        {"9 ", "", "2", "123", "9 123"},
    };
    for (const auto& c : cases) {
        Settings s;
        s.pub_AKZ = c.akz;
        s.pub_AKZgehend1 = c.rule1;
        s.pub_AKZgehend2 = c.rule2;
        EXPECT_EQ(applyOutsideLineCode(c.number, s), c.expected)
            << c.rule1 << "/" << c.rule2 << " on " << c.number;
    }

    Settings s;
    s.pub_AKZ = "9 ";
    s.pub_AKZgehend2 = "2";
    const PreparedNumber p = RufnummerAufbereiten("123", s);
    EXPECT_EQ(p.field, "9 123") << "the field shows the code with its blank";
    EXPECT_EQ(p.number, "9123") << "the number sent has none";
}

TEST(DialRules, DatabaseTableOverridesTheSettings)
{
    Settings s;
    s.pub_LCRtabelle = "0=5\r";
    const struct
    {
        LcrSource::Status status;
        const char* expected;
        const char* tableAfter;
    } cases[] = {
        {LcrSource::Status::Found, "912", "0=9\r"},
        {LcrSource::Status::NotOpened, "512", "0=5\r"},
        {LcrSource::Status::Failed, "512", "0=5\r"},
        {LcrSource::Status::NoValue, "512", "0=5\r"},
    };
    for (const auto& c : cases) {
        Settings t = s;
        const LcrSource db{c.status, "0=9\r", "boom"};
        EXPECT_EQ(LCRauswerten("012", t, db), c.expected);
        EXPECT_EQ(t.pub_LCRtabelle, c.tableAfter);
    }
}

TEST(DialPlan, FromFieldToNumberSent)
{
    Settings s = ownOffice();
    s.pub_AKZ = "0";
    s.pub_AKZgehend1 = "0";
    s.pub_LCRtabelle = "0049=0\r";
    const struct
    {
        const char* field;
        const char* cleaned;
        const char* afterLcr;
        const char* fieldText;
        const char* toSend;
        bool inHouse;
    } cases[] = {
        {"030 123-25", "03012325", "25", "25", "25", true},
        {"0049 (30) 123 25", "00493012325", "25", "25", "25", true},
        {"Tel. (089) 55 66", "0895566", "0895566", "00895566", "00895566", false},
        {"+49 89 5566", "+49895566", "+49895566", "+49895566", "+49895566", false},
        {"*31#", "*31#", "*31#", "*31#", "*31#", false},
    };
    for (const auto& c : cases) {
        Settings t = s;
        const DialPlan plan = planDial(u8(c.field), t, [] { return LcrSource{}; });
        EXPECT_EQ(plan.cleaned, u8(c.cleaned)) << c.field;
        EXPECT_EQ(plan.afterLcr, u8(c.afterLcr)) << c.field;
        EXPECT_EQ(plan.fieldText, u8(c.fieldText)) << c.field;
        EXPECT_EQ(plan.toSend, u8(c.toSend)) << c.field;
        EXPECT_EQ(plan.inHouse, c.inHouse) << c.field;
    }
}

TEST(DialPlan, EmptyNumberStopsBeforeTheDatabase)
{
    Settings s;
    bool asked = false;
    const DialPlan plan = planDial(" abc - ", s, [&] {
        asked = true;
        return LcrSource{};
    });
    EXPECT_TRUE(plan.empty());
    EXPECT_FALSE(asked);
}

TEST(DialPlan, NumberWithoutDigitOnceReadyToSendIsEmpty)
{
    // The outside-line code would go in front of any number (a negative
    // length rule), and the table may turn a text into a number.
    Settings s = ownOffice();
    s.pub_AKZ = "0";
    s.pub_AKZgehend2 = "-1";
    s.pub_LCRtabelle = "/=1\r";
    const struct
    {
        const char* field;
        bool empty;
        const char* toSend;
    } cases[] = {
        {"..", true, ""},   {"+", true, ""},      {"+ (.) ", true, ""}, {"Fax:;,", true, ""},
        {"*", false, "0*"}, {"#", false, "0#"},   {"+4", false, "+4"},  {"7", false, "07"},
        {"/", false, "01"}, {"x/y", false, "01"}, {"--.--", true, ""},
    };
    for (const auto& c : cases) {
        Settings t = s;
        int asked = 0;
        const DialPlan plan = planDial(u8(c.field), t, [&] {
            ++asked;
            return LcrSource{};
        });
        EXPECT_EQ(plan.empty(), c.empty) << c.field;
        EXPECT_EQ(plan.toSend, u8(c.toSend)) << c.field;
        EXPECT_LE(asked, 1) << c.field;
    }
}

TEST(NumberCleanup, TrunkZeroAfterAnInternationalPrefix)
{
    const Case cases[] = {
        {"+49 (0)30 1234-56", "+49 30 1234-56"},
        {"+49(0)30", "+49 30"},
        {"+49 ( 0 ) 30", "+49 30"},
        {"0049 (0)30 123456", "0049 30 123456"},
        {"00 49 (0) 30", "00 49 30"},
        {"Tel.: +49 (0)89 4711-0", "Tel.: +49 89 4711-0"},
        {"+1 (0)555", "+1 555"},
        {"+353 (0)1 234", "+353 1 234"},
        // Not after an international prefix: the zero stays.
        {"(0)30 1234", "(0)30 1234"},
        {"+4930 (0)1234", "+4930 (0)1234"},
        {"100 49 (0)30", "100 49 (0)30"},
        {"+49 (01)30", "+49 (01)30"},
        {"+49 (00)30", "+49 (00)30"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dropTrunkZero(u8(c.input)), u8(c.expected)) << c.input;
}

// Numbers as people write them, from the field to the line on the wire.
TEST(DialPlan, NumbersAsPeopleWriteThem)
{
    const struct
    {
        const char* field;
        const char* table;
        const char* toSend;
    } cases[] = {
        {"+49 (0)30 1234-56", "", "+4930123456"},
        {"+49 (0) 30 / 12 34 56-0", "", "+49301234560"},
        {"Tel.: +49 (0)89 4711-0", "", "+498947110"},
        {"0049 (0)30 123456", "0049=0\r", "030123456"},
        {"(0)30 1234", "", "0301234"},
    };
    for (const auto& c : cases) {
        Settings s = noOutsideLineRule();
        s.pub_LCRtabelle = u8(c.table);
        const DialPlan plan = planDial(u8(c.field), s, [] { return LcrSource{}; });
        EXPECT_EQ(plan.toSend, u8(c.toSend)) << c.field;
        EXPECT_FALSE(plan.inHouse) << c.field;
    }
}

// Digits of every script count as their digits; none is dropped, so no number
// is dialled shorter than written.
TEST(NumberForms, DecimalDigitsOfEveryScript)
{
    const Case cases[] = {
        {"+49 30 １２３４５６", "+49 30 123456"}, // fullwidth
        {"+49 30 ١٢٣٤٥٦", "+49 30 123456"},       // Arabic-Indic
        {"۰۳۰ ۱۲۳۴", "030 1234"},                 // Extended Arabic-Indic (Persian)
        {"०३० १२३४", "030 1234"},                 // Devanagari
        {"০৩০", "030"},                           // Bengali
        {"๐๓๐", "030"},                           // Thai
        {"𝟎𝟑𝟎 𝟏𝟐", "030 12"},                     // mathematical bold, outside the first plane
        {"Tel.¹ 030 ①", "Tel.¹ 030 ①"},           // no decimal digits: left alone
        {"Müller ５", "Müller 5"},
        {"abc", "abc"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withAsciiDigits(u8(c.input)), u8(c.expected)) << c.input;
    // A lone surrogate stays as it is.
    const QString lone = QString(QChar(0xD835)) + u'1';
    EXPECT_EQ(withAsciiDigits(lone), lone);
}

// Where a number ends and its extension or an alternative begins.
TEST(NumberForms, ExtensionOrAlternativeAfterTheNumber)
{
    using Kind = NumberAndRest::Kind;
    const struct
    {
        const char* input;
        const char* number;
        Kind kind;
        const char* rest;
        const char* extension;
    } cases[] = {
        {"+49 30 1234-56 x99", "+49 30 1234-56 ", Kind::Extension, "x99", "99"},
        {"+49 30 1234-56 X 99", "+49 30 1234-56 ", Kind::Extension, "X 99", "99"},
        {"030 1234x99", "030 1234", Kind::Extension, "x99", "99"},
        {"030 1234 ext 99", "030 1234 ", Kind::Extension, "ext 99", "99"},
        {"030 1234 ext. 99", "030 1234 ", Kind::Extension, "ext. 99", "99"},
        {"030 1234 Ext.99", "030 1234 ", Kind::Extension, "Ext.99", "99"},
        {"030 1234 extension 99", "030 1234 ", Kind::Extension, "extension 99", "99"},
        {"030 1234 Durchwahl 99", "030 1234 ", Kind::Extension, "Durchwahl 99", "99"},
        {"030 1234 DURCHWAHL: 99", "030 1234 ", Kind::Extension, "DURCHWAHL: 99", "99"},
        {"030 1234 DW -12", "030 1234 ", Kind::Extension, "DW -12", "12"},
        {"030 1234 dw 12", "030 1234 ", Kind::Extension, "dw 12", "12"},
        {"030 1234 App. 12", "030 1234 ", Kind::Extension, "App. 12", "12"},
        {"030 1234 app 12", "030 1234 ", Kind::Extension, "app 12", "12"},
        {"030 1234 Apparat 12-3", "030 1234 ", Kind::Extension, "Apparat 12-3", "12-3"},
        {"030 1234 (Durchwahl 99)", "030 1234 (", Kind::Extension, "Durchwahl 99)", "99"},
        {"+49301234;ext=99", "+49301234;", Kind::Extension, "ext=99", "99"},
        {"030 1234-56 / -57", "030 1234-56 ", Kind::Alternative, "/ -57", ""},
        {"030 1234 oder 78", "030 1234 ", Kind::Alternative, "oder 78", ""},
        {"030 1234 ODER 78", "030 1234 ", Kind::Alternative, "ODER 78", ""},
        {"030 1234 or 78", "030 1234 ", Kind::Alternative, "or 78", ""},
        {"030 1234 bzw. 78", "030 1234 ", Kind::Alternative, "bzw. 78", ""},
        {"Tel. 030 1234 Fax 030 5678", "Tel. 030 1234 ", Kind::Alternative, "Fax 030 5678", ""},
        {"030 1234 oder +49 30 5", "030 1234 ", Kind::Alternative, "oder +49 30 5", ""},
        {"030 1234; 030 5678", "030 1234", Kind::Alternative, "; 030 5678", ""},
        {"030 1234 x99 oder 030 5", "030 1234 ", Kind::Alternative, "x99 oder 030 5", ""},
        // No word of the tables, no digit after the word, or no digit before
        // it: the whole text is the number, for the clean-up as before.
        {"Tel. 030 123", "Tel. 030 123", Kind::None, "", ""},
        {"+49 30 Tel", "+49 30 Tel", Kind::None, "", ""},
        {"Durchwahl 99", "Durchwahl 99", Kind::None, "", ""},
        {"*31#", "*31#", Kind::None, "", ""},
        {"0800FLOWERS", "0800FLOWERS", Kind::None, "", ""},
        {"0800 FLOWERS 1", "0800 FLOWERS 1", Kind::None, "", ""},
        {"0800 TAXI 5", "0800 TAXI 5", Kind::None, "", ""},
        {"030 Faxe 12", "030 Faxe 12", Kind::None, "", ""},
        {"030 orx 12", "030 orx 12", Kind::None, "", ""},
        {"+49 30 / 12:34", "+49 30 / 12:34", Kind::None, "", ""},
        {"030/1234-56", "030/1234-56", Kind::None, "", ""},
        {"+49 (0) 30 / 12 34 56-0", "+49 (0) 30 / 12 34 56-0", Kind::None, "", ""},
        {"030 1234 x", "030 1234 x", Kind::None, "", ""},
        {"x/y", "x/y", Kind::None, "", ""},
        {"", "", Kind::None, "", ""},
    };
    for (const auto& c : cases) {
        const NumberAndRest p = splitOffRest(u8(c.input));
        EXPECT_EQ(p.number, u8(c.number)) << c.input;
        EXPECT_EQ(p.kind, c.kind) << c.input;
        EXPECT_EQ(p.rest, u8(c.rest)) << c.input;
        EXPECT_EQ(p.extension, u8(c.extension)) << c.input;
    }
}

TEST(NumberForms, WhatWasLeftOutIsNamed)
{
    const struct
    {
        const char* input;
        const char* german;
        const char* english;
    } cases[] = {
        {"030 1234 Durchwahl 99", "Durchwahl 99 nicht mitgewählt", "Extension 99 not dialled"},
        {"+49 30 1234-56 x99", "Durchwahl 99 nicht mitgewählt", "Extension 99 not dialled"},
        {"030 1234 oder 78", "„oder 78“ nicht mitgewählt", "\"oder 78\" not dialled"},
        {"030 1234-56 / -57", "„/ -57“ nicht mitgewählt", "\"/ -57\" not dialled"},
        // One line, no controls, bounded.
        {"030 1 oder 2\t\u202e3\n4", "„oder 2 3 4“ nicht mitgewählt", "\"oder 2 3 4\" not dialled"},
        {"030 1 or 2222222222222222222222222222222222222222222222",
         "„or 2222222222222222222222222222222222222…“ nicht mitgewählt",
         "\"or 2222222222222222222222222222222222222…\" not dialled"},
        {"030 1234", "", ""},
    };
    for (const auto& c : cases) {
        const NumberAndRest p = splitOffRest(u8(c.input));
        EXPECT_EQ(leftOutMessage(p, true), u8(c.german)) << c.input;
        EXPECT_EQ(leftOutMessage(p, false), u8(c.english)) << c.input;
    }
}

// From the field to the number sent: the digits of any script are dialled, an
// extension or alternative is not; every other number as before.
TEST(DialPlan, NumberFormsFromTheFieldToTheNumberSent)
{
    const struct
    {
        const char* field;
        const char* cleaned;
        const char* toSend;
    } cases[] = {
        {"+49 30 １２３４５６", "+4930123456", "+4930123456"},
        {"+49 30 ١٢٣٤٥٦", "+4930123456", "+4930123456"},
        {"०३० १२३४५६", "030123456", "030123456"},
        // Fullwidth brackets are no brackets to the clean-up; the digits go all the same.
        {"（０３０）１２３４５６", "（030）123456", "030123456"},
        {"+49 (0)30 １２３４-５６", "+4930123456", "+4930123456"},
        {"+49 30 1234-56 x99", "+4930123456", "+4930123456"},
        {"030 1234 ext. 99", "0301234", "0301234"},
        {"030 1234 Durchwahl 99", "0301234", "0301234"},
        {"030 1234 DW 99", "0301234", "0301234"},
        {"030 1234 App. 99", "0301234", "0301234"},
        {"030 1234 Apparat 99", "0301234", "0301234"},
        {"030 1234 extension 99", "0301234", "0301234"},
        {"030 1234-56 / -57", "030123456", "030123456"},
        {"030 1234 oder 78", "0301234", "0301234"},
        {"030 1234 or 78", "0301234", "0301234"},
        {"030 1234 Durchwahl ９９", "0301234", "0301234"},
        {"Tel. 030 1234 Fax 030 5678", "0301234", "0301234"},
        // As the clean-up always had them.
        {"*31#", "*31#", "*31#"},
        {"Tel. 030 123", "030123", "030123"},
        {"+49 30 Tel", "+4930", "+4930"},
        {"(030) 12.34.56", "0301234.56", "030123456"},
        {"0800FLOWERS", "0800", "0800"},
        {"+49 30 / 12:34", "+4930/12:34", "+49301234"},
        {"+49 (0) 30 / 12 34 56-0", "+4930/1234560", "+49301234560"},
    };
    for (const auto& c : cases) {
        Settings s = noOutsideLineRule();
        const DialPlan plan = planDial(u8(c.field), s, [] { return LcrSource{}; });
        EXPECT_EQ(plan.cleaned, u8(c.cleaned)) << c.field;
        EXPECT_EQ(plan.toSend, u8(c.toSend)) << c.field;
    }
}
