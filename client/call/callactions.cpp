#include "client/call/callactions.h"

#include "client/call/commandlines.h"
#include "client/dialling/dialplan.h"
#include "client/dialling/linefields.h"

namespace zelpho {

CallActions::CallActions(Settings& settings, CallView& view, OrbelConnection& connection,
                         std::function<LcrSource()> readLcr)
    : m_settings(settings), m_view(view), m_connection(connection), m_readLcr(std::move(readLcr))
{
}

bool CallActions::canPress(Action button) const
{
    return !m_busy && m_view.isButtonEnabled(button);
}

bool CallActions::press(Action button)
{
    if (!canPress(button))
        return false;
    m_busy = true;
    run(button);
    m_busy = false;
    return true;
}

void CallActions::run(Action button)
{
    switch (button) {
    case Action::Dial:
        btnWahl_Action();
        break;
    case Action::Answer:
        btnAbheben_Action();
        break;
    case Action::HangUp:
        btnTrennen_Action();
        break;
    case Action::DialClipboard:
        btnClip_Action();
        break;
    }
}

bool CallActions::connect()
{
    return m_connection.EstablishConnection(
        m_settings, [this](const QString& text) { m_view.setStatusText(text); });
}

void CallActions::btnWahl_Action()
{
    const QString field = m_view.numberText();
    const DialPlan plan = planDial(field, m_settings, m_readLcr);
    m_view.setNumberText(plan.cleaned);
    m_view.setButtonEnabled(Action::Dial, false);
    m_view.startButtonTimer(Action::Dial);

    if (plan.empty()) {
        if (m_settings.isGerman()) {
            m_view.setStatusText(QStringLiteral("Bitte geben Sie eine Telefonnummer ein"));
        } else {
            m_view.setStatusText(QStringLiteral("Please enter a valid number"));
            m_view.setButtonEnabled(Action::Dial, true);
        }
        return;
    }
    QString refusal = numberLengthRefusal(plan.cleaned, m_settings.isGerman());
    if (refusal.isEmpty())
        refusal = numberRefusal(plan.toSend, m_settings.isGerman());
    if (!refusal.isEmpty()) {
        m_view.setStatusText(refusal); // nothing is sent
        return;
    }
    if (plan.lcr.status == LcrSource::Status::Failed)
        m_view.showMessage(plan.lcr.error);
    m_view.setNumberText(plan.fieldText);

    if (!connect()) {
        m_view.setStatusText(QStringLiteral("Keine Verbindung zum Orbel"));
        m_view.setButtonEnabled(Action::Dial, true);
    } else {
        m_view.setStatusText(m_connection.remoteAddress());
        const QString login = currentLoginName();
        bool sent = true;
        for (LoginMode mode : loginModes(m_settings, Command::MakeCall)) {
            m_view.setInfoText(mode == LoginMode::Anonymous ? plan.fieldText : plan.toSend);
            m_view.startInfoTimer();
            if (!m_connection.writeLine(
                    commandLine(Command::MakeCall, mode, m_settings, login, plan.toSend))) {
                // The server went away before the line left: nothing was sent.
                m_view.setStatusText(QStringLiteral("Keine Verbindung zum Orbel"));
                m_view.setButtonEnabled(Action::Dial, true);
                sent = false;
                break;
            }
        }
        // The status line keeps the server's address unless part of the field
        // was left out: the user must know the extension or the second number
        // was not dialled.
        const QString leftOut = leftOutMessage(plan.parts, m_settings.isGerman());
        if (sent && !leftOut.isEmpty())
            m_view.setStatusText(leftOut);
        if (sent && m_dialled)
            m_dialled(field);
    }
    m_view.setNumberText(plan.cleaned);
}

void CallActions::btnAbheben_Action()
{
    m_view.setButtonEnabled(Action::Answer, false);
    m_view.startButtonTimer(Action::Answer);
    const QString noConnection = m_settings.isGerman()
                                     ? QStringLiteral("Keine Verbindung zum Orbel!")
                                     : QStringLiteral("No connection to Orbel!");
    if (!connect()) {
        m_view.setStatusText(noConnection);
        return;
    }
    m_view.setStatusText(m_connection.remoteAddress());
    const QString login = currentLoginName();
    for (LoginMode mode : loginModes(m_settings, Command::Answer)) {
        if (!m_connection.writeLine(commandLine(Command::Answer, mode, m_settings, login))) {
            m_view.setStatusText(noConnection);
            break;
        }
    }
}

void CallActions::btnTrennen_Action()
{
    m_view.setButtonEnabled(Action::HangUp, false);
    m_view.startButtonTimer(Action::HangUp);
    if (!connect()) {
        m_view.setStatusText(QStringLiteral("Keine Verbindung zum Orbel!"));
        return;
    }
    m_view.setStatusText(m_connection.remoteAddress());
    const QString login = currentLoginName();
    for (LoginMode mode : loginModes(m_settings, Command::Drop)) {
        if (!m_connection.writeLine(commandLine(Command::Drop, mode, m_settings, login))) {
            m_view.setStatusText(QStringLiteral("Keine Verbindung zum Orbel!"));
            break;
        }
        m_view.setButtonEnabled(Action::Dial, true);
    }
}

void CallActions::btnClip_Action()
{
    m_view.setButtonEnabled(Action::DialClipboard, false);
    m_view.startButtonTimer(Action::DialClipboard);
    m_view.setNumberText(m_view.clipboardText());
    // The clipboard's dial belongs to this press: it runs whatever state the
    // dial button is in.
    btnWahl_Action();
}

} // namespace zelpho
