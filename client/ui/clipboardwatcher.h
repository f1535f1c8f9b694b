#pragma once

#include "client/call/callactions.h"

#include <QObject>

// Watches the clipboard for commands of other programs and presses the
// matching button. It looks on every tick of the window's timer and, where the
// system reports clipboard changes, at once.
namespace zelpho {

class Clipboard;

class ClipboardWatcher : public QObject
{
    Q_OBJECT
public:
    ClipboardWatcher(Clipboard& clipboard, CallActions& actions, CallView& view,
                     QObject* parent = nullptr);

    // Start reacting to the clipboard's change signal.
    void listen();

    // Popocatepetel_Action: one look at the clipboard.
    void Popocatepetel_Action();

private:
    Clipboard& m_clipboard;
    CallActions& m_actions;
    CallView& m_view;
    bool m_looking = false;
};

} // namespace zelpho
