#include "client/clipboard/clipboardwatcher.h"

#include "client/call/clipboardcommand.h"
#include "client/clipboard/clipboard.h"

#include <QTimer>

namespace zelpho {

ClipboardWatcher::ClipboardWatcher(Clipboard& clipboard, CommandTarget& target,
                                   std::chrono::milliseconds interval, QObject* parent,
                                   Clock clock)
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
// straight back: the command just taken. Run again, it would be emptied and
// put back again, without end. What comes back as the same text soon after
// the emptying is that echo; the same text reported as a new copy later, or
// after anything else was copied, is a new command.
bool ClipboardWatcher::isEcho(const QString& text, bool changeReported)
{
    if (!m_taken)
        return false;
    if (text != m_taken->text) {
        m_taken.reset(); // something else was copied since
        return false;
    }
    const bool withinWindow = m_clock() - m_taken->emptiedAt <= kEchoWindow;
    if (!m_taken->cameBack) {
        m_taken->cameBack = withinWindow;
        return withinWindow;
    }
    // Still the entry the manager put back, unless the system reports that it
    // was copied again after the window.
    return !changeReported || withinWindow;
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
        if (m_taken && changeReported && !m_clipboard.hasText())
            m_taken.reset();
        return;
    }
    if (isEcho(text, changeReported))
        return;
    m_taken.reset();

    m_looking = true;
    const std::optional<ClipboardCommand> command = parseClipboardCommand(text);
    // A command whose button cannot be pressed now stays for a later look.
    if (command && m_target.canRun(command->action)) {
        // Leave alone whatever was copied since we read it.
        if (m_clipboard.text() == text) {
            m_clipboard.setText(QString());
            m_taken = Taken{text, m_clock()};
        }
        m_target.run(command->action, command->number);
    }
    m_looking = false;
}

} // namespace zelpho
