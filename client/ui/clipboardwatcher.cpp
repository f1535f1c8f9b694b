#include "client/ui/clipboardwatcher.h"

#include "client/call/clipboardcommand.h"
#include "client/ui/clipboard.h"

namespace zelpho {

ClipboardWatcher::ClipboardWatcher(Clipboard& clipboard, CallActions& actions, CallView& view,
                                   QObject* parent)
    : QObject(parent), m_clipboard(clipboard), m_actions(actions), m_view(view)
{
}

void ClipboardWatcher::listen()
{
    connect(&m_clipboard, &Clipboard::changed, this, &ClipboardWatcher::Popocatepetel_Action,
            Qt::UniqueConnection);
}

void ClipboardWatcher::Popocatepetel_Action()
{
    // Emptying the clipboard reports a change while we are still here, and an
    // action's message box lets timer ticks through: one look at a time.
    if (m_looking)
        return;
    // One read per tick: it asks the clipboard's owner, another program, and
    // gives the empty text for a picture or anything else without text.
    const QString text = m_clipboard.text();
    if (text.isEmpty())
        return;
    m_looking = true;
    const std::optional<ClipboardCommand> command = parseClipboardCommand(text);
    CallButton button = CallButton::Wahl;
    if (command && command->kind == ClipboardCommand::Kind::HangUp)
        button = CallButton::Trennen;
    else if (command && command->kind == ClipboardCommand::Kind::Answer)
        button = CallButton::Abheben;

    // A command whose button cannot be pressed now stays for a later look.
    if (command && m_actions.canPress(button)) {
        if (button == CallButton::Wahl)
            m_view.setNumberText(command->number);
        // Leave alone whatever was copied since we read it.
        if (m_clipboard.text() == text)
            m_clipboard.setText(QString());
        if (button != CallButton::Wahl)
            m_view.setNumberText(QString());
        m_actions.press(button);
    }
    m_looking = false;
}

} // namespace zelpho
