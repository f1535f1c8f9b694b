// Window1's word to the desktop after an action that came from outside the
// window (a shortcut, a link, another program, a clipboard command) while the
// window was out of sight: a notification of what was sent or why nothing was.
#include "client/ui/window1.h"

#include "shared/desktopsettings.h"

#include <QGuiApplication>
#include <QLabel>

#ifdef ZELPHO_NOTIFICATIONS
#include "client/desktop/notifications.h"
#endif

namespace zelpho {

bool Window1::pressFromOutside(Action action, ActionOrigin origin)
{
    m_outsideDial = {};
    const quint64 before = TCPSocket1.linesWritten();
    m_actions.press(action);
    const bool sent = TCPSocket1.linesWritten() != before;
    tellDesktop(action, sent, origin);
    return sent;
}

void Window1::noteDialled(const QString& field)
{
    // The name as the recent numbers will keep it: the entry picked from the
    // list, else the name the number had when it was dialled before.
    m_outsideDial = {field, {}};
    if (m_picked && m_picked->number == field) {
        m_outsideDial.second = m_picked->name;
    } else if (m_recent) {
        for (const directory::RecentCall& c : m_recent->calls())
            if (c.number == field.trimmed()) {
                m_outsideDial.second = c.name;
                break;
            }
    }
}

void Window1::tellDesktop(Action action, bool sent, ActionOrigin origin)
{
    const bool active = isActiveWindow() && isVisible() && !isMinimized();
    // The file is read when there is something to say, so a change in the
    // dialog (or by another client) counts from the next action on.
    if (!wantsNotice(origin, active, readDesktopSettings(m_folders).notifications))
        return;
#ifdef ZELPHO_NOTIFICATIONS
    // Offscreen (tests, a client without a screen) there is no desktop to
    // tell, and the session bus of whoever runs it is not this client's.
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen" || platform == u"minimal")
        return;
    const bool english = !m_settings.isGerman();
    if (!m_notifications) {
        m_notifications = new DesktopNotifications(english, this);
        // The notice's button goes the way the window's hang-up button goes.
        connect(m_notifications, &DesktopNotifications::hangUpChosen, this,
                [this] { pressFromOutside(Action::HangUp, ActionOrigin::Notification); });
    }
    ActionOutcome outcome{action, sent, Label2->text(), {}, {}, TCPSocket1.remoteAddress()};
    if (action == Action::Dial || action == Action::DialClipboard) {
        outcome.number = m_outsideDial.first;
        outcome.name = m_outsideDial.second;
    }
    m_notifications->show(noticeFor(outcome, english));
#endif
}

} // namespace zelpho
