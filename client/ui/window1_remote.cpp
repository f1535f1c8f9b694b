// Window1's entry point for requests that do not come from its own controls.
#include "client/ui/window1.h"

#include "client/clipboard/clipboard.h"
#include "client/ui/desktopintegration.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zelpho {
remote::Reply Window1::perform(Action action, const QString& text, const QString& name)
{
    if (m_actions.busy())
        return {remote::Status::NotSent, QStringLiteral("another action is running")};
    // A button stays disabled for up to a second after its press; the field
    // is left alone then, as a click on the disabled button would.
    if (!m_actions.canPress(action))
        return {remote::Status::NotSent,
                QStringLiteral("the button \"%1\" is not usable now").arg(button(action)->text())};
    if (action == Action::Dial) {
        Number->setText(text);
        if (!name.isEmpty())
            m_picked = directory::Entry{name, text};
    }
    const bool sent = pressFromOutside(action, ActionOrigin::Request);
    QString status = Label2->text();
    if (status.isEmpty())
        status = sent ? QString() : QStringLiteral("nothing was sent");
    return {sent ? remote::Status::Sent : remote::Status::NotSent, status};
}

void Window1::bringToFront()
{
    showWindowAgain(*this);
}

void Window1::showNumberText(const QString& text)
{
    Number->setText(text);
    Number->setFocus();
    if (m_searchDelay)
        numberEdited(Number->text());
}

remote::Reply Window1::dialSelection()
{
    // A dial that cannot run now is refused as such, without reading.
    if (m_actions.busy() || !m_actions.canPress(Action::Dial))
        return perform(Action::Dial);
    const SelectedText selected = m_clipboard.selectedText();
    if (const QString text = selectionRefusal(selected, m_settings.isEnglish()); !text.isEmpty()) {
        setStatusText(text);
        tellDesktop(Action::Dial, false, ActionOrigin::Request);
        return {remote::Status::NotSent, text};
    }
    return perform(Action::Dial, selected.text);
}

} // namespace zelpho
