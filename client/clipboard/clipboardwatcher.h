#pragma once

#include "shared/services.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <vector>

class QTimer;

// Watches the clipboard for commands of other programs and runs them as if the
// user had pressed the matching button. It looks on every tick of its timer
// and, where the system reports clipboard changes, at once.
namespace zelpho {

class Clipboard;

// What the watcher needs of the window.
class CommandTarget
{
public:
    virtual ~CommandTarget() = default;
    // Whether the action's button can be pressed now.
    virtual bool canRun(Action action) const = 0;
    // Puts `number` into the number field (empty for answer and hang up) and
    // presses the action's button.
    virtual void run(Action action, const QString& number) = 0;
};

class ClipboardWatcher : public QObject
{
    Q_OBJECT
public:
    // `interval` is the period of the timer `Popocatepetel`, a child of the
    // watcher.
    ClipboardWatcher(Clipboard& clipboard, CommandTarget& target,
                     std::chrono::milliseconds interval, QObject* parent = nullptr);

    // Starts the timer and the reaction to the clipboard's change signal.
    void start();

    // Popocatepetel_Action: the look of one tick.
    void Popocatepetel_Action();

private:
    void changeReported();
    void look(bool changeReported);

    Clipboard& m_clipboard;
    CommandTarget& m_target;
    QTimer* Popocatepetel;
    bool m_looking = false;

    // The commands the watcher took from the clipboard since anything else
    // (a text that is no command, a picture) was copied: one of them on the
    // clipboard again was put back there, not copied anew.
    std::vector<QString> m_taken;
};

} // namespace zelpho
