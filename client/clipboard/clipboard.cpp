#include "client/clipboard/clipboard.h"

namespace zelpho {

QString selectionRefusal(const SelectedText& selected, bool english)
{
    if (selected.unanswered)
        return english
                   ? QStringLiteral("The selection cannot be read: its program does not answer")
                   : QStringLiteral("Die Auswahl ist nicht lesbar: ihr Programm antwortet nicht");
    if (selected.tooLong || selected.text.size() > kMaxSelectedChars)
        return english ? QStringLiteral("The selection is too long to be a telephone number")
                       : QStringLiteral("Die Auswahl ist zu lang für eine Telefonnummer");
    return QString();
}

} // namespace zelpho
