#include "client/clipboard/clipboardwatcher.h"

#include "client/call/clipboardcommand.h"
#include "client/clipboard/clipboard.h"

#include <QTimer>

#include <optional>

namespace zelpho {

ClipboardWatcher::ClipboardWatcher(Clipboard& clipboard, CommandTarget& target,
                                   std::chrono::milliseconds interval, QObject* parent, Clock clock)
    : QObject(parent), m_clipboard(clipboard), m_target(target), Popocatepetel(new QTimer(this)),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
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
    look();
}

void ClipboardWatcher::Popocatepetel_Action()
{
    look();
}

// Every new copy of a command runs once, the same command copied again
// included; nothing a clipboard manager puts back runs. A taken command is
// replaced by what it leaves (the plain number), never by an empty clipboard:
// managers that refuse an empty clipboard then have nothing to put back. A
// manager that takes over every copy to keep it offers the command once more
// right after it was taken; that copy is recognised by its owner (the
// program owning CLIPBOARD_MANAGER, where the system names it) or, from
// anyone, by coming within kPutBackWindow of the command's end, and is
// replaced again. Where the clipboard counts copies, a copy once settled is
// not looked at again.
void ClipboardWatcher::look()
{
    // Replacing the command reports a change while we are still here, and an
    // action's message box lets timer ticks through: one look at a time.
    if (m_looking)
        return;
    // One read per look; it gives the empty text for a picture or anything
    // else without text.
    const QString text = m_clipboard.text();
    const CopyOrigin origin = m_clipboard.origin();
    if (origin.copy && origin.copy == m_settled)
        return;
    const std::optional<ClipboardCommand> command =
        text.isEmpty() ? std::nullopt : parseClipboardCommand(text);
    if (!command) {
        m_settled = origin.copy;
        return;
    }
    // Leave alone whatever was copied since we read it.
    auto replace = [&] {
        if (m_clipboard.text() == text && m_clipboard.origin().copy == origin.copy)
            m_clipboard.setText(clipboardCommandLeftover(text));
    };

    m_looking = true;
    // No program copied anything since the copy settled last: the manager's.
    const bool byManager = origin.programCopy && m_settled && *origin.programCopy <= *m_settled;
    const bool putBack = m_taken == text && (byManager || m_clock() - m_takenAt < kPutBackWindow);
    if (putBack) {
        m_settled = origin.copy;
        replace();
    } else if (m_target.canRun(command->action)) {
        // A command whose button cannot be pressed now stays for a later look.
        m_settled = origin.copy;
        replace();
        m_target.run(command->action, command->number);
        m_taken = text;
        m_takenAt = m_clock();
    }
    m_looking = false;
}

} // namespace zelpho
