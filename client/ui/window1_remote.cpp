// Window1's entry point for requests that do not come from its own controls.
#include "client/ui/window1.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zelpho {
namespace {

CallButton buttonFor(Action action)
{
    switch (action) {
    case Action::Dial:
        return CallButton::Wahl;
    case Action::DialClipboard:
        return CallButton::Clip;
    case Action::Answer:
        return CallButton::Abheben;
    case Action::HangUp:
        return CallButton::Trennen;
    }
    return CallButton::Wahl;
}

} // namespace

remote::Reply Window1::perform(Action action, const QString& text)
{
    const CallButton which = buttonFor(action);
    if (m_actions.busy())
        return {remote::Status::NotSent, QStringLiteral("another action is running")};
    // A button stays disabled for up to a second after its press; the field
    // is left alone then, as a click on the disabled button would.
    if (!m_actions.canPress(which))
        return {remote::Status::NotSent,
                QStringLiteral("the button \"%1\" is not usable now").arg(button(which)->text())};
    if (action == Action::Dial)
        Number->setText(text);
    const quint64 before = TCPSocket1.linesWritten();
    m_actions.press(which);
    const bool sent = TCPSocket1.linesWritten() != before;
    QString status = Label2->text();
    if (status.isEmpty())
        status = sent ? QString() : QStringLiteral("nothing was sent");
    return {sent ? remote::Status::Sent : remote::Status::NotSent, status};
}

void Window1::bringToFront()
{
    if (isMinimized() || !isVisible())
        showNormal();
    raise();
    activateWindow();
}

QString Window1::selectionText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) {
        const QString selected = clipboard->text(QClipboard::Selection);
        if (!selected.isEmpty())
            return selected;
    }
    return clipboard->text(QClipboard::Clipboard);
}

} // namespace zelpho
