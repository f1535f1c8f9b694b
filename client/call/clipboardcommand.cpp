#include "client/call/clipboardcommand.h"

#include "shared/text.h"

namespace zelpho {

std::optional<ClipboardCommand> parseClipboardCommand(const QString& text)
{
    const qsizetype at = text.indexOf(QStringLiteral(":%"));
    if (at < 0)
        return std::nullopt;
    const QString rest = text.mid(at + 2);
    const QString word = rest.trimmed();
    if (equalsNoCase(word, QStringLiteral("t")))
        return ClipboardCommand{Action::HangUp, {}};
    if (equalsNoCase(word, QStringLiteral("a")))
        return ClipboardCommand{Action::Answer, {}};
    return ClipboardCommand{Action::Dial, rest};
}

QString clipboardCommandLeftover(const QString& text)
{
    const std::optional<ClipboardCommand> command = parseClipboardCommand(text);
    QString left = command && command->action == Action::Dial ? command->number : text;
    // Taking one marker out can join two halves into another: "::%%".
    while (left.contains(QStringLiteral(":%")))
        left.remove(QStringLiteral(":%"));
    return left.trimmed();
}

} // namespace zelpho
