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

    // A command the watcher emptied from the clipboard that comes back as the
    // same text within this time after its action, with nothing else copied in
    // between, was put back by a clipboard manager: it is left where it is.
    static constexpr std::chrono::milliseconds kPutBackWindow{2000};

    // `interval` is the period of the timer `Popocatepetel`, a child of the
    // watcher. `clock` tells the time for the put-back rule.
    ClipboardWatcher(Clipboard& clipboard, CommandTarget& target,
                     std::chrono::milliseconds interval, QObject* parent = nullptr,
                     Clock clock = std::chrono::steady_clock::now);

    // Starts the timer and the reaction to the clipboard's change signal.
    void start();

    // Popocatepetel_Action: the look of one tick.
    void Popocatepetel_Action();

private:
    void changeReported();
    void look(bool changeReported);
    bool isPutBack(const QString& text, bool changeReported);

    Clipboard& m_clipboard;
    CommandTarget& m_target;
    Clock m_clock;
    QTimer* Popocatepetel;
    bool m_looking = false;

    // The last command the watcher emptied from the clipboard.
    struct Taken
    {
        QString text;
        QString putBackBefore; // what a manager had put back before this command
        std::chrono::steady_clock::time_point actionEnded;
    };
    std::optional<Taken> m_taken;
    QString m_putBack; // a manager's put-back, left on the clipboard
};

} // namespace zelpho
