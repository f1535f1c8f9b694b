#pragma once

#include "shared/services.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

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
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `interval` is the period of the timer `Popocatepetel`, a child of the
    // watcher. `clock` tells the time (the steady clock when not given).
    ClipboardWatcher(Clipboard& clipboard, CommandTarget& target,
                     std::chrono::milliseconds interval, QObject* parent = nullptr,
                     Clock clock = {});

    // A command back on the clipboard within this time after the same one was
    // taken (the action's end) was put back by a clipboard manager that
    // takes over every copy to keep it, not copied anew.
    static constexpr std::chrono::milliseconds kPutBackWindow{1000};

    // Starts the timer and the reaction to the clipboard's change signal.
    void start();

    // Popocatepetel_Action: the look of one tick.
    void Popocatepetel_Action();

private:
    void changeReported();
    void look();

    Clipboard& m_clipboard;
    CommandTarget& m_target;
    QTimer* Popocatepetel;
    Clock m_clock;
    bool m_looking = false;

    // The copy looked at last and settled (taken, put back or no command),
    // where the clipboard counts copies: it is not looked at again.
    std::optional<quint64> m_settled;
    // The command taken last and when its action ended.
    std::optional<QString> m_taken;
    std::chrono::steady_clock::time_point m_takenAt;
};

} // namespace zelpho
