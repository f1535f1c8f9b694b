#include "client/ui/remotecontrol.h"

#include "client/ui/window1.h"

namespace zelpho {

remote::Reply performRequest(Window1& window, const remote::Request& request)
{
    using Kind = remote::Request::Kind;
    switch (request.kind) {
    case Kind::Show:
        window.bringToFront();
        return {remote::Status::Sent, {}};
    case Kind::Dial:
        return window.perform(Action::Dial, request.text);
    case Kind::DialSelection:
        return window.dialSelection();
    case Kind::DialClipboard:
        return window.perform(Action::DialClipboard);
    case Kind::Answer:
        return window.perform(Action::Answer);
    case Kind::HangUp:
        return window.perform(Action::HangUp);
    }
    return {remote::Status::Refused, QStringLiteral("unknown request")};
}

} // namespace zelpho
