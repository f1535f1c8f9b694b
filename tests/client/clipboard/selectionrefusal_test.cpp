// What "dial the selection" says instead of dialling, in both languages.
#include "client/clipboard/clipboard.h"
#include "qtprint.h"

#include <gtest/gtest.h>

using namespace zelpho;

TEST(SelectionRefusal, NamesWhatCannotBeDialled)
{
    const QString field(kMaxSelectedChars, u'5');
    const struct
    {
        const char* name;
        SelectedText selected;
        const char* german;
        const char* english;
    } cases[] = {
        {"a number", {"030 1234", false}, "", ""},
        {"nothing", {"", false}, "", ""},
        {"as long as the number field", {field, false}, "", ""},
        {"one more than the number field",
         {field + u'5', false},
         "Die Auswahl ist zu lang für eine Telefonnummer",
         "The selection is too long to be a telephone number"},
        {"more than the reader takes",
         {"", false, true},
         "Die Auswahl ist zu lang für eine Telefonnummer",
         "The selection is too long to be a telephone number"},
        {"its program does not answer",
         {"", true},
         "Die Auswahl ist nicht lesbar: ihr Programm antwortet nicht",
         "The selection cannot be read: its program does not answer"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(selectionRefusal(c.selected, false), QString::fromUtf8(c.german)) << c.name;
        EXPECT_EQ(selectionRefusal(c.selected, true), QString::fromUtf8(c.english)) << c.name;
    }
}
