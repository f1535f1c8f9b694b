#include "client/clipboard/clipboardwatcher.h"

#include "client/call/clipboardcommand.h"
#include "client/clipboard/clipboard.h"

#include <QTimer>

#include <algorithm>
#include <optional>

namespace zelpho {

ClipboardWatcher::ClipboardWatcher(Clipboard& clipboard, CommandTarget& target,
                                   std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), m_clipboard(clipboard), m_target(target), Popocatepetel(new QTimer(this))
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

namespace {
// More than a user hands over between two copies of anything else.
constexpr size_t kTakenKept = 64;
} // namespace

// Clipboard managers refuse an empty clipboard and put their last entry back,
// at once or seconds later: the command just taken or, when the manager had
// not read that one before it was emptied, one taken before it. No time tells
// such a put-back from a new copy of the same text, so a command once taken is
// never run again from the clipboard until something else has been copied: a
// text that is no command, or a picture. Whoever wants the same command again
// copies anything else first, or uses the window or a shortcut.
void ClipboardWatcher::look(bool changeReported)
{
    // Emptying the clipboard reports a change while we are still here, and an
    // action's message box lets timer ticks through: one look at a time.
    if (m_looking)
        return;
    // One read per look; it gives the empty text for a picture or anything
    // else without text.
    const QString text = m_clipboard.text();
    if (text.isEmpty()) {
        // A picture copied since counts as something else copied; the type
        // is asked only when a change is reported.
        if (!m_taken.empty() && changeReported && !m_clipboard.hasText())
            m_taken.clear();
        return;
    }
    if (std::find(m_taken.begin(), m_taken.end(), text) != m_taken.end())
        return; // put back: it stays where it is
    const std::optional<ClipboardCommand> command = parseClipboardCommand(text);
    if (!command) {
        m_taken.clear();
        return;
    }

    m_looking = true;
    // A command whose button cannot be pressed now stays for a later look.
    if (m_target.canRun(command->action)) {
        // Leave alone whatever was copied since we read it.
        const bool emptied = m_clipboard.text() == text;
        if (emptied)
            m_clipboard.setText(QString());
        m_target.run(command->action, command->number);
        if (emptied) {
            if (m_taken.size() >= kTakenKept)
                m_taken.erase(m_taken.begin());
            m_taken.push_back(text);
        }
    }
    m_looking = false;
}

} // namespace zelpho
