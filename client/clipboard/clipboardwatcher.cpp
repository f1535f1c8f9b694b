#include "client/clipboard/clipboardwatcher.h"

#include "client/call/clipboardcommand.h"
#include "client/clipboard/clipboard.h"

#include <QTimer>

namespace zelpho {

ClipboardWatcher::ClipboardWatcher(Clipboard& clipboard, CommandTarget& target,
                                   std::chrono::milliseconds interval, QObject* parent, Clock clock)
    : QObject(parent), m_clipboard(clipboard), m_target(target), m_clock(std::move(clock)),
      Popocatepetel(new QTimer(this))
{
    Popocatepetel->setObjectName(QStringLiteral("Popocatepetel"));
    Popocatepetel->setInterval(interval);
    connect(Popocatepetel, &QTimer::timeout, this, &ClipboardWatcher::Popocatepetel_Action);
}

void ClipboardWatcher::start()
{
    Popocatepetel->start();
    connect(&m_clipboard, &Clipboard::changed, this, &ClipboardWatcher::changeReported,
            Qt::UniqueConnection);
}

void ClipboardWatcher::changeReported()
{
    look(true);
}

void ClipboardWatcher::Popocatepetel_Action()
{
    look(false);
}

// Clipboard managers refuse an empty clipboard and put their last entry
// straight back: the command just taken or, when the manager had not read that
// one before it was emptied, the entry it had put back before it (then that is
// the first text to come). Run again, it would be emptied and put back again,
// without end. Such a text coming back soon after the action is the manager's
// doing and stays where it is; the same text reported as a new copy later, or
// after anything else was copied, is a new command.
bool ClipboardWatcher::isPutBack(const QString& text, bool changeReported)
{
    if (!m_taken)
        return false;
    const bool soon = m_clock() - m_taken->actionEnded <= kPutBackWindow;
    if (text == m_putBack)
        return !changeReported || soon;
    const bool first = m_putBack.isEmpty();
    if (soon && (text == m_taken->text || (first && text == m_taken->putBackBefore))) {
        m_putBack = text;
        return true;
    }
    return false;
}

void ClipboardWatcher::look(bool changeReported)
{
    // Emptying the clipboard reports a change while we are still here, and an
    // action's message box lets timer ticks through: one look at a time.
    if (m_looking)
        return;
    // One read per look: it asks the clipboard's owner, another program, and
    // gives the empty text for a picture or anything else without text.
    const QString text = m_clipboard.text();
    if (text.isEmpty()) {
        // A picture copied since the command was taken counts as something
        // else copied; the type is asked only when a change is reported.
        if (m_taken && changeReported && !m_clipboard.hasText()) {
            m_taken.reset();
            m_putBack.clear();
        }
        return;
    }
    if (isPutBack(text, changeReported))
        return;
    const QString putBackBefore = m_putBack;
    m_taken.reset();
    m_putBack.clear();

    m_looking = true;
    const std::optional<ClipboardCommand> command = parseClipboardCommand(text);
    // A command whose button cannot be pressed now stays for a later look.
    if (command && m_target.canRun(command->action)) {
        // Leave alone whatever was copied since we read it.
        const bool emptied = m_clipboard.text() == text;
        if (emptied)
            m_clipboard.setText(QString());
        m_target.run(command->action, command->number);
        // A manager puts back at once, but while an action waits for the
        // server nothing is looked at: the time counts from the action's end.
        if (emptied)
            m_taken = Taken{text, putBackBefore, m_clock()};
    }
    m_looking = false;
}

} // namespace zelpho
