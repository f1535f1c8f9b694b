#pragma once

#include "client/call/callactions.h"
#include "client/call/connection.h"
#include "client/clipboard/clipboardwatcher.h"
#include "client/desktop/notice.h"
#include "client/desktop/pressrepeat.h"
#include "client/directory/finder.h"
#include "client/directory/recent.h"
#include "client/remote/request.h"
#include "shared/services.h"
#include "shared/settings.h"
#include "shared/settingsfolder.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace zelpho {

class Clipboard;
class DesktopIntegration;
class DesktopNotifications;
struct ConfigEnvironment;

// The client's main window: the identity line, the number field, the four call
// buttons, the status and info lines, and the timers that make the buttons
// usable again. The actions are CallActions'; the clipboard is the watcher's.
class Window1 : public QMainWindow, private CallView, private CommandTarget
{
    Q_OBJECT
public:
    // `appDir` holds the settings and screen files; `settings` and `clipboard`
    // outlive the window.
    Window1(Settings& settings, const QString& appDir, Clipboard& clipboard,
            QWidget* parent = nullptr);
    // The same with the user's files kept apart from the program's folder.
    Window1(Settings& settings, const SettingsFolders& folders, Clipboard& clipboard,
            QWidget* parent = nullptr);
    ~Window1() override;

    // The start-up sequence, run once before the window is first shown.
    void Event_Open();

    ConfigEnvironment configEnvironment();

    // Requests from outside the window (another program through the local
    // channel, a shortcut): exactly what the action's button does, with
    // `text` put in the number field first for Action::Dial. The reply says
    // whether a line left for the server. Defined in window1_remote.cpp.
    // A dial's text goes into the field; `name` is the name the number was
    // chosen by elsewhere (the desktop's search), kept as a pick from the list.
    remote::Reply perform(Action action, const QString& text = {}, const QString& name = {});
    // Requests from outside ask this first: false when the request for
    // `action` at `at` repeats the press before it (a shortcut key held down,
    // see PressRepeatFilter), which then does nothing.
    bool isNewPress(Action action, PressRepeatFilter::Clock::time_point at);
    // Brings the window to the front, also from minimised.
    void bringToFront();
    // Puts `text` into the number field without dialling (the desktop's
    // search handing over what was typed there); the list of matches follows
    // it as it follows typing.
    void showNumberText(const QString& text);
    // Instead of show() after Event_Open (zelpho --hidden): out of sight,
    // hidden to the tray where there is one, else minimised.
    void openHidden();
    // Dials the selected text (the primary selection where the system has
    // one and it holds text, else the clipboard's). A selection that cannot
    // be read in time is said so in the status line, and nothing is dialled.
    remote::Reply dialSelection();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override; // the list of matches stays with the field
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildTimers();
    void fitLargeText();
    void AddMenuHandlers();
    void Number_KeyDown(int code);
    void _EinstellungenKonfiguration_Action();
    void _InfoInfo_Action();
    void Event_Close();

    QPushButton* button(Action which) const;
    QTimer* timer(Action which) const;

    // Finding numbers by name: the list of matches under the number field
    // (window1_directory.cpp).
    void openDirectory();
    void makeMatchList();
    void numberEdited(const QString& text);
    void searchDirectory();
    void showMatches(const directory::Directory::Update& update);
    // A key for the list of matches; true when it took the key.
    bool matchesKey(const QKeyEvent* key);
    void pickMatch(int row);
    void hideMatches();
    void recordDialled(const QString& field);
    void updateClearRecentAction();
    // With sources that hold names, names are typed into the number field:
    // the letter keys of the actions then need Control (Command) held.
    bool letterKeysNeedControl() const;

    // Actions from outside the window (window1_notify.cpp): pressed as the
    // button is, then told to the desktop when the window is out of sight.
    // True when a line left for the server.
    bool pressFromOutside(Action action, ActionOrigin origin);
    void noteDialled(const QString& field);
    void tellDesktop(Action action, bool sent, ActionOrigin origin);

    // CallView
    QString numberText() const override;
    void setNumberText(const QString& text) override;
    void setStatusText(const QString& text) override;
    void setInfoText(const QString& text) override;
    bool isButtonEnabled(Action which) const override;
    void setButtonEnabled(Action which, bool enabled) override;
    void startButtonTimer(Action which) override;
    void startInfoTimer() override;
    QString clipboardText() const override;
    void showMessage(const QString& text) override;

    // CommandTarget
    bool canRun(Action action) const override;
    void run(Action action, const QString& number) override;

    Settings& m_settings;
    const SettingsFolders m_folders;
    Clipboard& m_clipboard;

    QLabel* Label1 = nullptr;
    QLineEdit* Number = nullptr;
    QPushButton* btnWahl = nullptr;
    QPushButton* btnAbheben = nullptr;
    QPushButton* btnTrennen = nullptr;
    QPushButton* btnClip = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* InfoLabel = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;
    QTimer* Timer4 = nullptr;
    QTimer* TimerInfoLabel = nullptr;

    OrbelConnection TCPSocket1;
    CallActions m_actions;
    PressRepeatFilter m_pressRepeats;
    ClipboardWatcher* m_watcher = nullptr;   // a child: its timer is found by name
    DesktopIntegration* m_desktop = nullptr; // a child of the window

    std::unique_ptr<directory::RecentNumbers> m_recent;
    std::unique_ptr<directory::Directory> m_directory;
    QListWidget* m_matches = nullptr; // a window of its own under the field
    QTimer* m_searchDelay = nullptr;
    std::vector<directory::Entry> m_shown;
    bool m_listHeld = false; // the user moved in the list since the last key in the field
    std::optional<directory::Entry> m_picked; // its number is in the field
    QString m_sourceErrors;                   // last shown, not repeated
    bool m_passwordWarned = false;            // the directory file's password is readable by others
    QPointer<QAction> m_clearRecent;          // in the settings menu while there are recent numbers
    DesktopNotifications* m_notifications = nullptr; // made at the first notice
    std::pair<QString, QString> m_outsideDial;       // the number and name last dialled
};

} // namespace zelpho
