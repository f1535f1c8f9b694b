/*
 * Builds and runs the client's main window: a fixed-size area holding the identity line, the
 * number field, four call buttons and the status and info lines, each placed at a layout rectangle
 * scaled by the desktop's text size. Each button's click goes to CallActions::press; a one-second
 * timer per button enables it again on every tick, and a three-second timer empties the info line.
 * The constructor builds the controls, timers, clipboard watcher and German menu bar; Event_Open
 * must follow once to apply the settings, switch to English, fit large text, start the watcher,
 * create the desktop integration and open the directory. Keys in the number field pass through
 * eventFilter, where the list of matches comes first and then the letters w, a, v and t press
 * actions. The CallView and CommandTarget overrides let CallActions and the watcher read and
 * change the window.
 */
#include "client/ui/window1.h"

#include "client/call/commandlines.h"
#include "client/clipboard/clipboard.h"
#include "client/settings/configdialog.h"
#include "client/settings/configmodule.h"
#include "client/settings/lcrmodule.h"
#include "client/settings/settingsdb.h"
#include "client/ui/about.h"
#include "client/ui/desktopintegration.h"
#include "client/ui/menubars.h"
#include "client/ui/startup.h"
#include "shared/platform.h"
#include "shared/settingsfile.h"
#include "shared/widgets/messagebox.h"
#include "shared/widgets/textscale.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

namespace zelpho {
namespace {

// The central area's size at the normal text size, in the same units as the rectangles given to
// place().
constexpr int kWidth = 378;
constexpr int kHeight = 159;
// How often the ClipboardWatcher made in the constructor looks at the clipboard.
constexpr std::chrono::milliseconds kClipboardInterval{1500};

// Places a control at its layout position, grown with the desktop's text size.
template <typename W> W* place(W* widget, const char* name, QRect geometry)
{
    // The object name lets other code find the control with findChild.
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(scaled(geometry, textScale()));
    return widget;
}

void setPointSize(QWidget* widget, int size)
{
    QFont font = widget->font();
    font.setPointSize(size);
    widget->setFont(font);
}

QPushButton* callButton(QWidget* parent, const char* name, const char* caption, QRect geometry,
                        const char* shortcut)
{
    auto* button = place(new QPushButton(QString::fromUtf8(caption), parent), name, geometry);
    // The letters named here are the ones Number_KeyDown turns into actions.
    button->setToolTip(QString::fromUtf8("Tastenkürzel: CMD-") + QString::fromLatin1(shortcut));
    setPointSize(button, 11);
    return button;
}

// A QTimer repeats unless made single-shot, so once started it fires every periodMs; it is not
// started here.
QTimer* repeating(QObject* parent, const char* name, int periodMs)
{
    auto* timer = new QTimer(parent);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(periodMs);
    return timer;
}

// The character a key stands for, also with Control or Command held (where the
// system reports a control code instead of the letter).
int keyCharacter(const QKeyEvent* event)
{
    // Text below 0x20 is a control code: Control+W gives "\x17", so the key code is used instead
    // (Key_W - Key_A = 22, 'a' + 22 = 'w').
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).unicode() >= 0x20)
        return text.at(0).unicode();
    const int key = event->key();
    // With Shift held the letter is not lower-cased, so shifted letters return 0 and press
    // nothing.
    if (key >= Qt::Key_A && key <= Qt::Key_Z && !(event->modifiers() & Qt::ShiftModifier))
        return 'a' + (key - Qt::Key_A);
    return 0;
}

} // namespace

Window1::Window1(Settings& settings, const QString& appDir, Clipboard& clipboard, QWidget* parent)
    : Window1(settings, SettingsFolders::inProgramFolder(appDir), clipboard, parent)
{
}

Window1::Window1(Settings& settings, const SettingsFolders& folders, Clipboard& clipboard,
                 QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_settings(settings), m_folders(folders), m_clipboard(clipboard),
      m_actions(settings, *this, TCPSocket1,
                [folders] { return readLcrThroughModule(folders.folderToRead(kDatabaseFileName)); })
{
    // After every dial the desktop is told first, then the number goes into the recent list.
    m_actions.setDialled([this](const QString& field) {
        noteDialled(field);
        recordDialled(field);
    });
    setObjectName(QStringLiteral("Window1"));
    setWindowTitle(QStringLiteral("Zelpho"));
    buildControls();
    buildTimers();
    // The private base is reachable only inside the class, so the conversion for the watcher is
    // made here.
    CommandTarget& target = *this;
    m_watcher = new ClipboardWatcher(m_clipboard, target, kClipboardInterval, this);
    // The German menu bar; Event_Open swaps in the English one and connects its handlers again.
    setMenuBar(MenuBar1(this));
    AddMenuHandlers();
    // The window takes the central area's fixed size and cannot be resized by the user.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

Window1::~Window1() = default;

void Window1::buildControls()
{
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("Window1Area"));
    area->setFixedSize(scaled(QSize(kWidth, kHeight), textScale()));
    setCentralWidget(area);

    Label1 = place(new QLabel(QStringLiteral("---"), area), "Label1", {7, 16, 364, 18});
    Label1->setAlignment(Qt::AlignCenter);
    Number = place(new QLineEdit(area), "Number", {20, 46, 341, 22});
    // Keys reach eventFilter before the field sees them.
    Number->installEventFilter(this);
    // The field has no visible label: a screen reader names it by this.
    Number->setAccessibleName(QStringLiteral("Rufnummer"));
    btnWahl = callButton(area, "btnWahl", "Wahl", {19, 88, 85, 25}, "W");
    btnWahl->setDefault(true);
    btnAbheben = callButton(area, "btnAbheben", "Abheben", {107, 88, 85, 25}, "A");
    btnTrennen = callButton(area, "btnTrennen", "Trennen", {192, 88, 85, 25}, "T");
    btnClip = callButton(area, "btnClip", "Clip", {279, 88, 85, 25}, "V");
    Label2 = place(new QLabel(QStringLiteral("Ohne Titel"), area), "Label2", {7, 120, 364, 18});
    Label2->setAlignment(Qt::AlignCenter);
    setPointSize(Label2, 10);
    InfoLabel = place(new QLabel(QStringLiteral(" "), area), "InfoLabel", {8, 142, 364, 14});
    InfoLabel->setAlignment(Qt::AlignCenter);
    setPointSize(InfoLabel, 10);
    // The two lines are named by what they show, so a screen reader hears each
    // new text as it comes (a change of name); the description says which line
    // it is.
    Label2->setAccessibleDescription(QStringLiteral("Status"));
    InfoLabel->setAccessibleDescription(QStringLiteral("Info"));

    // Tab runs from the field through the buttons left to right.
    setTabOrder(Number, btnWahl);
    setTabOrder(btnWahl, btnAbheben);
    setTabOrder(btnAbheben, btnTrennen);
    setTabOrder(btnTrennen, btnClip);
    Number->setFocus();

    // Every service's button presses its own action; button() maps the action to the widget.
    for (const Service& service : kServices) {
        const Action which = service.action;
        connect(button(which), &QPushButton::clicked, this,
                [this, which] { m_actions.press(which); });
    }
}

void Window1::buildTimers()
{
    // Timers 1 to 4 belong to Dial, Answer, HangUp and DialClipboard (see timer()); they run from
    // here on, so a disabled button is enabled again at its timer's next tick.
    Timer1 = repeating(this, "Timer1", 1000);
    Timer2 = repeating(this, "Timer2", 1000);
    Timer3 = repeating(this, "Timer3", 1000);
    Timer4 = repeating(this, "Timer4", 1000);
    TimerInfoLabel = repeating(this, "TimerInfoLabel", 3000);
    for (const Service& service : kServices) {
        const Action which = service.action;
        connect(timer(which), &QTimer::timeout, this,
                [this, which] { button(which)->setEnabled(true); });
        timer(which)->start();
    }
    connect(TimerInfoLabel, &QTimer::timeout, this, [this] { InfoLabel->setText(QString()); });
    TimerInfoLabel->start();
}

// With large text the controls grow to what their captions need (at the
// normal size nothing moves): a wider call button pushes the ones to its right.
void Window1::fitLargeText()
{
    // Labels and field grow first; their positions are left as they are.
    for (QWidget* line : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Number),
                          static_cast<QWidget*>(Label2), static_cast<QWidget*>(InfoLabel)})
        growToText(line);
    // shift adds up what growToText reports for each button: if it reports 10 for Wahl and 5 for
    // Abheben, Abheben moves 10 and Trennen 15.
    int shift = 0;
    for (QPushButton* b : {btnWahl, btnAbheben, btnTrennen, btnClip}) {
        b->move(b->x() + shift, b->y());
        shift += growToText(b).width();
    }
    growToHoldChildren(centralWidget(), 7);
}

void Window1::AddMenuHandlers()
{
    // Actions are found by object name; one missing from the current menu bar gets no handler.
    QMenuBar* bar = menuBar();
    if (auto* quit = bar->findChild<QAction*>(QStringLiteral("FileQuit")))
        connect(quit, &QAction::triggered, this, &QWidget::close);
    if (auto* config = bar->findChild<QAction*>(QStringLiteral("EinstellungenKonfiguration")))
        connect(config, &QAction::triggered, this, &Window1::_EinstellungenKonfiguration_Action);
    if (auto* info = bar->findChild<QAction*>(QStringLiteral("InfoInfo")))
        connect(info, &QAction::triggered, this, &Window1::_InfoInfo_Action);
}

ConfigEnvironment Window1::configEnvironment()
{
    return ConfigEnvironment{m_folders.own,
                             [this] {
                                 // Read when the lambda is called, so it gives the window's
                                 // position at that moment, not at construction.
                                 return WindowPosition{x(), y()};
                             },
                             platform::defaultsToolPath(m_folders.program), m_folders.program,
                             m_desktop ? m_desktop->routeText() : QString()};
}

void Window1::Event_Open()
{
    // The first init runs before m_desktop exists, so its route text is empty.
    init(m_settings, configEnvironment(), this);
    Label1->setText(identityLine(m_settings, currentLoginName()));
    Label2->setText(QString());
    if (m_settings.isEnglish()) {
        btnWahl->setText(QStringLiteral("Dial"));
        btnTrennen->setText(QStringLiteral("Disconnect"));
        btnAbheben->setText(QStringLiteral("Answer"));
        Number->setAccessibleName(QStringLiteral("Number"));
        // The English bar holds new actions, which need their handlers connected again.
        setMenuBar(MenuBar2(this));
        AddMenuHandlers();
    }
    // After the captions change, so the English texts are the ones measured.
    fitLargeText();
    if (const std::optional<QPoint> at = startPosition(m_settings))
        move(*at);
    if (isJa(m_settings.pub_MinimiertStarten))
        setWindowState(windowState() | Qt::WindowMinimized);
    m_watcher->start();
    m_desktop = new DesktopIntegration(
        m_settings, *this, [this] { _EinstellungenKonfiguration_Action(); }, this);
    connect(m_desktop, &DesktopIntegration::triggered, this,
            [this](Action action, const QString& text) {
                // Repeats of a held shortcut are dropped; Dial from the desktop dials the
                // selection, not the field.
                if (!isNewPress(action, PressRepeatFilter::Clock::now()))
                    return;
                if (action == Action::Dial)
                    dialSelection();
                else
                    perform(action, text);
            });
    connect(m_desktop, &DesktopIntegration::report, this, &Window1::setStatusText);
    m_desktop->reloadShortcuts();
    // Last, because updateClearRecentAction looks for the settings menu in the menu bar now set.
    openDirectory();
}

void Window1::openHidden()
{
    if (m_desktop)
        m_desktop->startHidden();
    else
        showMinimized();
}

bool Window1::isNewPress(Action action, PressRepeatFilter::Clock::time_point at)
{
    // The desktop's window is taken on every press, so a changed setting applies at once.
    if (m_desktop)
        m_pressRepeats.setWindow(m_desktop->pressRepeatWindow());
    return m_pressRepeats.isNewPress(action, at);
}

void Window1::Event_Close()
{
    QString error;
    // The screen file is written only once the own folder could be prepared; either failure shows
    // its error.
    if (!m_folders.prepareOwn(&error) ||
        !writeScreenFile(m_folders.own, WindowPosition{x(), y()}, &error))
        zelpho::showMessage(this, error);
}

void Window1::closeEvent(QCloseEvent* event)
{
    Event_Close();
    QMainWindow::closeEvent(event);
}

// Return goes to CallActions as the Wahl button's click would.
void Window1::keyPressEvent(QKeyEvent* event)
{
    // Return presses the default button, wherever the focus is.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_actions.press(Action::Dial);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool Window1::eventFilter(QObject* watched, QEvent* event)
{
    // A key the list of matches takes never reaches the field or the action letters.
    if (watched == Number && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (matchesKey(key))
            return true;
        // When sources search names, letters are typed as text: "anna" presses nothing, and only a
        // letter with Control held acts.
        if (!letterKeysNeedControl() || (key->modifiers() & Qt::ControlModifier))
            Number_KeyDown(keyCharacter(key));
    }
    if (watched == Number && event->type() == QEvent::FocusOut)
        hideMatches();
    // The field then takes the key as it always would.
    return QMainWindow::eventFilter(watched, event);
}

void Window1::Number_KeyDown(int code)
{
    switch (code) {
    case 'w':
        m_actions.press(Action::Dial);
        break;
    case 'a':
        m_actions.press(Action::Answer);
        break;
    // Reached only by 'v' itself, so one press of V runs at most one of the two actions.
    case 'v':
        // The clipboard button dials; the dial button follows only when that
        // press could not run, so one key press dials once.
        if (!m_actions.press(Action::DialClipboard))
            m_actions.press(Action::Dial);
        break;
    case 't':
        m_actions.press(Action::HangUp);
        break;
    default:
        break;
    }
}

void Window1::_EinstellungenKonfiguration_Action()
{
    // Only a directory opened before is opened again.
    openConfigurationThroughModule(this, m_settings, configEnvironment());
    // The sources may have changed.
    if (m_directory)
        openDirectory();
}

void Window1::_InfoInfo_Action()
{
    // Runs modally; the box lives only while exec() runs.
    About box(m_settings, this);
    box.exec();
}

QPushButton* Window1::button(Action which) const
{
    switch (which) {
    case Action::Dial:
        return btnWahl;
    case Action::Answer:
        return btnAbheben;
    case Action::HangUp:
        return btnTrennen;
    case Action::DialClipboard:
        return btnClip;
    }
    // Reached only by a value outside the four cases.
    return btnWahl;
}

QTimer* Window1::timer(Action which) const
{
    switch (which) {
    case Action::Dial:
        return Timer1;
    case Action::Answer:
        return Timer2;
    case Action::HangUp:
        return Timer3;
    case Action::DialClipboard:
        return Timer4;
    }
    // Reached only by a value outside the four cases.
    return Timer1;
}

QString Window1::numberText() const
{
    return Number->text();
}

void Window1::setNumberText(const QString& text)
{
    Number->setText(text);
}

void Window1::setStatusText(const QString& text)
{
    Label2->setText(text);
    // Said without the focus moving: the new name reaches the screen reader
    // as an event, also when the text is the one shown before.
    Label2->setAccessibleName(
        spokenStatus(text, TCPSocket1.remoteAddress(), m_settings.isEnglish()));
    if (m_desktop)
        m_desktop->setStatus(text);
    // Shown while a connection attempt keeps the event loop waiting.
    Label2->repaint();
}

void Window1::setInfoText(const QString& text)
{
    InfoLabel->setText(text);
}

bool Window1::isButtonEnabled(Action which) const
{
    return button(which)->isEnabled();
}

void Window1::setButtonEnabled(Action which, bool enabled)
{
    button(which)->setEnabled(enabled);
}

void Window1::startButtonTimer(Action which)
{
    // The timers run from the window's creation; starting one that runs would
    // push its next tick away.
    if (!timer(which)->isActive())
        timer(which)->start();
}

void Window1::startInfoTimer()
{
    if (!TimerInfoLabel->isActive())
        TimerInfoLabel->start();
}

QString Window1::clipboardText() const
{
    return m_clipboard.text(); // empty for a clipboard without text
}

void Window1::showMessage(const QString& text)
{
    zelpho::showMessage(this, text);
}

bool Window1::canRun(Action action) const
{
    // The watcher asks this before it calls run.
    return m_actions.canPress(action);
}

void Window1::run(Action action, const QString& number)
{
    // The clipboard's number replaces whatever was typed, and the action is then pressed as one
    // coming from outside.
    Number->setText(number);
    pressFromOutside(action, ActionOrigin::ClipboardCommand);
}

} // namespace zelpho
