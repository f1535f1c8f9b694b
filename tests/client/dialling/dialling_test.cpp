#include "client/dialling/dialplan.h"
#include "client/dialling/dialrules.h"
#include "client/dialling/numbercleanup.h"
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
