#include "client/ui/remotecontrol.h"

#include "client/ui/window1.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRequests, "zelpho.requests", QtWarningMsg)

namespace zelpho {
namespace {

Action actionOf(remote::Request::Kind kind)
{
    using Kind = remote::Request::Kind;
    switch (kind) {
    case Kind::DialClipboard:
        return Action::DialClipboard;
    case Kind::Answer:
        return Action::Answer;
    case Kind::HangUp:
        return Action::HangUp;
    case Kind::Show:
    case Kind::Dial:
    case Kind::DialSelection:
        break;
    }
    return Action::Dial;
}

} // namespace

remote::Reply performRequest(Window1& window, const remote::Request& request,
                             PressRepeatFilter::Clock::time_point at)
{
    using Kind = remote::Request::Kind;
    if (request.kind == Kind::Show) {
        window.bringToFront();
        if (!request.text.isEmpty())
            window.showNumberText(request.text);
        return {remote::Status::Sent, {}};
    }
    const Action action = actionOf(request.kind);
    // The requests a shortcut's command makes carry no text of their own; a
    // request with its text (`--dial TEXT`, a link) comes from a script or a
    // click, where the button's own rule is enough. Checked before the
    // selection is read: a held key repeats many times a second.
    if (request.kind != Kind::Dial && !window.isNewPress(action, at)) {
        qCInfo(lcRequests) << "a repeat of the same press, ignored";
        return remote::repeatedPressReply();
    }
    switch (request.kind) {
    case Kind::Dial:
        return window.perform(Action::Dial, request.text, request.name);
    case Kind::DialSelection:
        return window.dialSelection();
    default:
        return window.perform(action);
    }
}

} // namespace zelpho
