#pragma once

// What the shortcut benches share: the installer's registrations, a server
// thread on 127.0.0.1 that stamps each line, the real client from a folder of
// its own pointed at it, a number selected by another process (xclip), and
// presses a second apart timed to their lines.

#include "../client/lineserver_thread.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <vector>

namespace zelpho::bench {

class ShortcutBench
{
public:
    explicit ShortcutBench(const char* name) : m_name(name) {}
    ~ShortcutBench();

    // Registers the shortcuts, starts the server, selects the number, starts
    // the client with `environment` added and waits up to 10 s for it to log
    // `ready`. False after saying why.
    bool start(const QProcessEnvironment& environment, const QByteArray& ready);

    struct Times
    {
        std::vector<double> ms; // press to line, sorted
        double first = 0;       // the first press, which also connects
    };
    // `samples` presses and one more that connects, each a second after the
    // one before (the dial button's rule); `press` presses and says when the
    // press left, or nothing when it could not.
    Times time(int samples, const std::function<std::optional<Clock::time_point>()>& press);

    // Prints the figures with `what` and the goal; exit status 0 when the
    // median meets it, 2 when not, 1 without a figure.
    int report(const char* what, const Times& times, double goalMs) const;

    bool fail(const char* why) const;

private:
    const char* m_name;
    QTemporaryDir m_work;
    ThreadLineServer m_server{"127.0.0.1", 0};
    QProcess m_selection;
    QProcess m_client;
};

} // namespace zelpho::bench
