#pragma once

#include "client/call/connection.h"
#include "client/dialling/dialrules.h"
#include "shared/services.h"
#include "shared/settings.h"

#include <QString>

#include <functional>

// The four call actions: dial, answer, hang up, dial from the clipboard. They
// work on the main window through CallView, so they hold no widget of their own.
namespace zelpho {

// What the actions need of the main window.
class CallView
{
public:
    virtual ~CallView() = default;
    virtual QString numberText() const = 0;
    virtual void setNumberText(const QString& text) = 0;
    virtual void setStatusText(const QString& text) = 0; // the status line
    virtual void setInfoText(const QString& text) = 0;   // the info line
    // Each action has its button: Dial btnWahl, DialClipboard btnClip, Answer
    // btnAbheben, HangUp btnTrennen.
    virtual bool isButtonEnabled(Action button) const = 0;
    virtual void setButtonEnabled(Action button, bool enabled) = 0;
    // The button's timer enables it again at its next tick.
    virtual void startButtonTimer(Action button) = 0;
    // The info line's timer empties it at its next tick.
    virtual void startInfoTimer() = 0;
    virtual QString clipboardText() const = 0;
    virtual void showMessage(const QString& text) = 0; // modal
};

class CallActions
{
public:
    // `readLcr` supplies the routing table at dial time (the settings database).
    CallActions(Settings& settings, CallView& view, OrbelConnection& connection,
                std::function<LcrSource()> readLcr);

    // A press of the button: runs its action when the button is usable and no
    // other action is running (also not one waiting in a message box). True
    // when the action ran.
    bool press(Action button);
    bool canPress(Action button) const;
    // An action runs (also one waiting in a message box).
    bool busy() const { return m_busy; }
    // Told, after every dial whose lines all left for the server, what the
    // number field held when the dial began.
    void setDialled(std::function<void(const QString& field)> dialled)
    {
        m_dialled = std::move(dialled);
    }

    // The actions themselves, as the buttons run them.
    void btnWahl_Action();
    void btnAbheben_Action();
    void btnTrennen_Action();
    void btnClip_Action();

private:
    void run(Action button);
    bool connect();

    Settings& m_settings;
    CallView& m_view;
    OrbelConnection& m_connection;
    std::function<LcrSource()> m_readLcr;
    std::function<void(const QString&)> m_dialled;
    bool m_busy = false;
};

} // namespace zelpho
