// The search filter: what the user types is text in it, never filter syntax.
#include "client/directory/ldapfilter.h"
#include "qtprint.h"

#include <gtest/gtest.h>

using namespace zelpho::directory;

namespace {

// The filter for one word, with `V` standing for its escaped value.
QByteArray oneWordFilter(const QByteArray& escaped)
{
    QByteArray f =
        "(&(|(telephoneNumber=*)(ipPhone=*)(mobile=*)(homePhone=*)(otherTelephone=*))"
        "(|(cn=*V*)(sn=*V*)(givenName=*V*)(displayName=*V*)(mail=*V*)"
        "(telephoneNumber=*V*)(ipPhone=*V*)(mobile=*V*)(homePhone=*V*)(otherTelephone=*V*)))";
    return f.replace("V", escaped);
}

struct Row
{
    const char* name;
    QString typed;
    QByteArray escaped;
    bool searched = true; // false: a word no entry can hold, nothing is asked
};

class Injection : public ::testing::TestWithParam<Row>
{
};

TEST_P(Injection, TypedTextIsOnlyEverAValue)
{
    const Row& r = GetParam();
    EXPECT_EQ(ldapEscapeFilterValue(r.typed), r.escaped);
    EXPECT_EQ(ldapSearchFilter(r.typed), r.searched ? oneWordFilter(r.escaped) : QByteArray());
}

const QString kLong = QString(999, QLatin1Char('a')) + QLatin1Char('*');

INSTANTIATE_TEST_SUITE_P(
    Table, Injection,
    ::testing::Values(Row{"plain", QStringLiteral("Anna"), "Anna"},
                      Row{"star", QStringLiteral("*"), "\\2A"},
                      Row{"close_open_uid", QStringLiteral(")(uid=*"), "\\29\\28uid=\\2A"},
                      Row{"backslash", QStringLiteral("\\"), "\\5C"},
                      Row{"escaped_looking", QStringLiteral("\\2A"), "\\5C2A"},
                      Row{"nul", QString(QChar(0)), "\\00", false},
                      Row{"nul_inside", QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"),
                          "ab\\00cd", false},
                      Row{"control", QStringLiteral("a\x01"), "a\\01", false},
                      Row{"open_paren", QStringLiteral("("), "\\28"},
                      Row{"or_of_all", QStringLiteral("*)(|(objectClass=*"),
                          "\\2A\\29\\28|\\28objectClass=\\2A"},
                      Row{"umlaut", QStringLiteral("Müller"), QByteArray("M\\C3\\BCller")},
                      Row{"thousand_chars", kLong, QByteArray(999, 'a') + "\\2A"},
                      Row{"number", QStringLiteral("+49-30"), "+49-30"}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(SearchFilter, EveryWordMustMatchSomewhere)
{
    const QByteArray f = ldapSearchFilter(QStringLiteral("  Anna\tM "));
    // One group of alternatives per word, after the group that asks for a number.
    EXPECT_EQ(f.count("(|"), 3);
    EXPECT_TRUE(f.contains("(cn=*Anna*)"));
    EXPECT_TRUE(f.contains("(sn=*M*)"));
    EXPECT_TRUE(f.contains("(mail=*M*)"));
    EXPECT_TRUE(f.startsWith("(&(|(telephoneNumber=*)"));
    EXPECT_TRUE(f.endsWith("))"));
    EXPECT_EQ(f.count('('), f.count(')'));
}

TEST(SearchFilter, NoWordsNoSearch)
{
    EXPECT_TRUE(ldapSearchFilter(QString()).isEmpty());
    EXPECT_TRUE(ldapSearchFilter(QStringLiteral(" \t\n ")).isEmpty());
}

} // namespace
