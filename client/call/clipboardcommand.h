#pragma once

#include "shared/services.h"

#include <QString>

#include <optional>

// Clipboard commands left by the service workflows and other programs: ":%"
// followed by a number dials it, ":%t" hangs up, ":%a" answers.
namespace zelpho {

struct ClipboardCommand
{
    Action action = Action::Dial; // Dial, HangUp or Answer
    QString number;               // for Dial: everything after the first ":%", unchanged
};

// One text is one command. What follows the first ":%" decides: "t" or "a"
// alone (any case, blanks and line breaks around it allowed) hangs up or
// answers; anything else is a number to dial, even when it begins with t or a.
// A text without ":%" is no command.
std::optional<ClipboardCommand> parseClipboardCommand(const QString& text);

// What a taken command leaves on the clipboard in its place: the dial's
// number ("030 1234" for ":%030 1234"), for a hang-up or answer its text
// without the marker (":%t" leaves "t"), with blanks around it cut and no
// ":%" anywhere in it, so it is no command. A clipboard manager that refuses
// an empty clipboard finds nothing to put back, and the user can paste the
// number. Empty only when nothing but the marker and blanks was there.
QString clipboardCommandLeftover(const QString& text);

} // namespace zelpho
