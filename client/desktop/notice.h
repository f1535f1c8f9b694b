#pragma once

#include "shared/services.h"

#include <QString>

#include <optional>

// What a desktop notification says after an action that did not come from the
// window's own controls: what was sent, or why nothing was. The window's
// status line has the words; this only arranges them.
namespace zelpho {

// Where a press of one of the four actions came from.
enum class ActionOrigin {
    Window,           // its buttons, its keys
    Shortcut,         // a system-wide shortcut, the tray's menu
    Request,          // another program: a link, zelpho --dial, the desktop's search
    ClipboardCommand, // a command put on the clipboard
    Notification,     // the action of an earlier notice
};

// One notice: `summary` in a line of its own, `body` (plain text, possibly
// empty) under it; `offersHangUp` puts a hang-up button on it where the
// notification server shows buttons.
struct Notice
{
    QString summary;
    QString body;
    bool offersHangUp = false;

    friend bool operator==(const Notice&, const Notice&) = default;
};

// What the window knows once the action has run.
struct ActionOutcome
{
    Action action = Action::Dial;
    bool sent = false; // a line left for the server
    QString status;    // the status line after the action
    // For a dial that was sent: the number field's text when it began, and
    // the name that number has in the directory or the recent numbers.
    QString number;
    QString name;
    // The server's address, which the status line shows after a plain send:
    // no news for the notice.
    QString serverAddress;
};

// Whether an action gets a notice: one from outside the window while the
// window is not the active one (hidden, minimised, behind another), with
// notifications on.
bool wantsNotice(ActionOrigin origin, bool windowActive, bool notificationsOn);

// The notice for an action. The summary says what was sent ("Wähle 030
// 1234-56 (Anna Müller)" / "Dialling 030 1234-56 (Anna Müller)", "Hebe ab" /
// "Answering", "Lege auf" / "Hanging up") or that nothing was ("Nicht gewählt"
// / "Not dialled", ...); the body is the status line's text when that says
// more than the server's address. A dial that was sent offers to hang up.
Notice noticeFor(const ActionOutcome& outcome, bool english);

// `text` as one line for a notice: control and format characters (direction
// overrides among them) become blanks, runs of blanks one, and a text longer
// than `longest` characters is cut there with "…".
QString noticeLine(const QString& text, qsizetype longest = 80);

// The action's name on a notice's button: "Auflegen" / "Hang up".
QString hangUpActionName(bool english);

} // namespace zelpho
