#pragma once

#include "client/remote/channel.h"
#include "client/remote/request.h"

#include <QString>
#include <QStringList>

// The client's command line: start (or bring the running client to the
// front), print help or version, or hand one request to the running client.
namespace zelpho::remote {

struct Invocation
{
    enum class Mode {
        Start,
        Help,
        Version,
        Request,
        Find,
        ForgetShortcuts,
        SearchProvider, // --search-provider: the desktop's search on the session bus
        UsageError
    };
    Mode mode = Mode::Start;
    Request request;      // Mode::Request
    bool noStart = false; // --no-start: only a client that already runs
    bool hidden = false;  // --hidden (Mode::Start): the window starts out of sight
    QString findText;     // Mode::Find: what to look up by name or number
    QString error;        // Mode::UsageError: one line for stderr
};

// `arguments` without the program name.
Invocation parseCommandLine(const QStringList& arguments);

// Exit status of --no-start when no client runs: the caller then takes its
// own way (the service bundles put their command on the clipboard).
inline constexpr int kNoClientRunning = 3;
// Exit status when the running client took the request and then gave no
// answer in time (it hangs, or ended during the action): a line may have
// left, so the requester must not claim that nothing was sent.
inline constexpr int kOutcomeUnknown = 4;

QString usageText(const QString& program);

// How a request ends for the command that sent it: its exit status and the
// line it prints on stderr (empty: none).
struct RequestOutcome
{
    int status = 1;
    QString message;

    bool operator==(const RequestOutcome&) const = default;
};
// `noStart`: the command was asked to reach only a client that runs, and its
// caller takes its own way when none can be reached. `toTerminal`: stderr is
// a terminal, so a person typed the command and reads what it says; a
// desktop running a shortcut's command on every auto-repeat has no terminal
// and would get a line in its log for each.
RequestOutcome requestOutcome(const ForwardResult& result, bool noStart, bool toTerminal);

// `text` fit for one line of a terminal: control characters (C0, DEL, C1),
// line and paragraph separators and the controls that change the direction
// of text are shown as \xNN or \uNNNN, so nothing from a link or a peer can
// rewrite or reorder what the user reads; cut after `limit` characters
// (negative: never).
QString printable(const QString& text, qsizetype limit = 200);

} // namespace zelpho::remote
