#include "client/settings/configdialog.h"

#include "client/dialling/linefields.h"
#include "shared/desktopsettings.h"
#include "shared/shell.h"
#include "shared/shortcuts.h"
#include "shared/text.h"
#include "shared/widgets/messagebox.h"
#include "shared/widgets/textscale.h"

#ifdef ZELPHO_AUTOSTART
#include "client/desktop/autostart.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#endif

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace zelpho {

namespace {

constexpr QChar kTradeMark(0x2122);

QString yesNo(const QCheckBox* box)
{
    return box->isChecked() ? QStringLiteral("Ja") : QStringLiteral("Nein");
}

// Rows of the routing table as the editor shows them: one per line.
QString tableForEditor(const QString& table)
{
    return splitLines(table).join(QLatin1Char('\n'));
}

#ifdef ZELPHO_AUTOSTART
// "Start with the session" as the box says: the autostart entry written or
// removed (at once), or, in a sandbox, the desktop portal asked (its answer
// comes later, after the dialog may have closed, and only goes to the log).
// False when the entry could not be written or removed, with the reason.
bool applySessionStart(bool wanted, const QString& programDir, bool english, QString* error)
{
    namespace as = autostart;
    // The program the desktop runs: the one in the installation folder, as
    // the desktop entry's; else this process's own.
    QString program = QDir(programDir).filePath(QStringLiteral("zelpho"));
    if (programDir.isEmpty() || !QFileInfo(program).isExecutable())
        program = QCoreApplication::applicationFilePath();
    if (as::runsSandboxed()) {
        as::requestFromPortal(
            QDBusConnection::sessionBus(), wanted, {program, QStringLiteral("--hidden")},
            english ? QStringLiteral("Zelpho starts with the session, its window out of sight.")
                    : QStringLiteral("Zelpho startet mit der Sitzung, sein Fenster verborgen."),
            QCoreApplication::instance(), [wanted](const as::PortalAnswer& answer) {
                if (!answer.answered || answer.autostart != wanted)
                    qWarning().noquote()
                        << "start with the session: the desktop portal"
                        << (answer.error.isEmpty() ? QStringLiteral("said no") : answer.error);
            });
        return true;
    }
    const QString path = as::entryPath();
    if (wanted == as::isEnabled(path))
        return true;
    return wanted ? as::enable(path, program, error) : as::disable(path, error);
}
#endif

} // namespace

Config::Config(Settings& settings, ConfigEnvironment env, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_env(std::move(env))
{
    setObjectName(QStringLiteral("Config"));
    setModal(true);
    setWindowTitle(QStringLiteral("Zelpho Konfiguration"));
    const double scale = textScale();
    setFixedSize(scaled(QSize(726, 492), scale));

    TabPanel1 = new QTabWidget(this);
    TabPanel1->setObjectName(QStringLiteral("TabPanel1"));
    TabPanel1->setGeometry(scaled(QRect(10, 0, 696, 440), scale));
    auto* page1 = new QWidget;
    auto* page2 = new QWidget;
    auto* page3 = new QWidget;
    auto* page4 = new QWidget;
    auto* page5 = new QWidget;
    buildLoginPage(page1);
    buildSettingsPage(page2);
    buildLcrPage(page3);
    buildHotkeyPage(page4);
    buildDirectoryPage(page5);
    // A tab caption reads "&" as a mnemonic marker, hence the doubled one.
    TabPanel1->addTab(page1, QStringLiteral("Anmeldung"));
    TabPanel1->addTab(page2, QStringLiteral("Einstellungen && Kopfnummer"));
    TabPanel1->addTab(page3, QStringLiteral("LCR"));
    TabPanel1->addTab(page4, QStringLiteral("Hotkey"));
    TabPanel1->addTab(page5, QStringLiteral("Verzeichnis"));
    TabPanel1->setCurrentIndex(0);

    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnAbbrechen->setObjectName(QStringLiteral("btnAbbrechen"));
    btnAbbrechen->setGeometry(scaled(QRect(486, 452, 110, 28), scale));
    btnSpeichern = new QPushButton(QStringLiteral("Speichern"), this);
    btnSpeichern->setObjectName(QStringLiteral("btnSpeichern"));
    btnSpeichern->setGeometry(scaled(QRect(606, 452, 110, 28), scale));
    // Neither stands in for Return: only the apply button of the shortcut page does.
    btnAbbrechen->setAutoDefault(false);
    btnSpeichern->setAutoDefault(false);

    connect(btnSpeichern, &QPushButton::clicked, this, &Config::btnSpeichern_Action);
    connect(btnAbbrechen, &QPushButton::clicked, this, &Config::btnAbbrechen_Action);
    connect(btnUebernehmen, &QPushButton::clicked, this, &Config::btnUebernehmen_Action);

    m_focusHandlers = {
        {Orbel1, &Config::Orbel1_GotFocus},
        {Orbel2, &Config::Orbel2_GotFocus},
        {Port, &Config::Port_GotFocus},
        {User, &Config::User_GotFocus},
        {Password, &Config::Password_GotFocus},
        {OrbelLine, &Config::OrbelLine_GotFocus},
        {WertAKZ, &Config::WertAKZ_GotFocus},
        {Ortsvorwahl, &Config::Ortsvorwahl_GotFocus},
        {AnlagenNr, &Config::AnlagenNr_GotFocus},
        {Durchwahl, &Config::Durchwahl_GotFocus},
        {AKZGehend2, &Config::AKZGehend2_GotFocus},
        {PasswordConfig, &Config::PasswordConfig_GotFocus},
        {PasswordWiederholen, &Config::PasswordWiederholen_GotFocus},
        {EigeneLine, &Config::EigeneLine_GotFocus},
    };
    for (const auto& entry : m_focusHandlers)
        entry.first->installEventFilter(this);
    OSXuser->installEventFilter(this);
    OhneAnmeldung->installEventFilter(this);

    Event_Open();
}

Config::~Config() = default;

void Config::setLineMandatory(bool mandatory)
{
    PAssword1->setText(mandatory ? QStringLiteral("Orbel Line*") : QStringLiteral("Orbel Line"));
}

void Config::Event_Open()
{
    Settings& s = m_settings;
    readSettingsFiles(s, m_env.settingsFolders());

    Orbel1->setText(s.pub_Orbel1);
    Orbel2->setText(s.pub_Orbel2);
    Port->setText(s.pub_Port);
    OrbelLine->setText(s.pub_OrbelLine);
    User->setText(s.pub_User);
    Password->setText(twoOrMore(s.pub_password));

    WertAKZ->setText(s.pub_AKZ);
    Ortsvorwahl->setText(s.pub_Ortsvorwahl);
    AnlagenNr->setText(s.pub_AnlagenNr);
    Durchwahl->setText(s.pub_Durchwahl);
    TextField1->setText(s.pub_AKZgehend1);
    AKZGehend2->setText(s.pub_AKZgehend2);
    Sprache->setCurrentText(s.pub_Sprache);
    PasswordConfig->setText(twoOrMore(s.pub_passwordConfig));
    PasswordWiederholen->clear();

    LCRTabelle->setPlainText(tableForEditor(s.pub_LCRtabelle));

    CheckMinimiert->setChecked(isJa(s.pub_MinimiertStarten));
    if (auto* notifications = findChild<QCheckBox*>(QStringLiteral("CheckNotifications")))
        notifications->setChecked(readDesktopSettings(m_env.settingsFolders()).notifications);
#ifdef ZELPHO_AUTOSTART
    if (auto* sessionStart = findChild<QCheckBox*>(QStringLiteral("CheckSessionStart")))
        sessionStart->setChecked(autostart::isEnabled(autostart::entryPath()));
#endif
    OSXuser->setChecked(isJa(s.pub_OSXuser));
    OhneAnmeldung->setChecked(isJa(s.pub_AnonymLogin));
    readDirectoryPage();
    for (int digit = 1; digit <= 9; ++digit)
        L[size_t(digit - 1)]->setChecked(s.inHouseDigit(digit));

    if (s.isEnglish())
        applyEnglishCaptions();
    nameControls(s.isEnglish());

    EigeneLine->setText(s.pub_AKZ + s.pub_Ortsvorwahl + s.pub_AnlagenNr);

    setAnonymousLoginFields(OhneAnmeldung->isChecked());

    for (const Service& service : kServices) {
        HotkeyColumn& column = hotkeyColumn(service.action);
        column.key->setCurrentText(s.*service.key);
        column.cmd->setChecked(s.*service.command);
        column.ctrl->setChecked(s.*service.control);
    }
}

void Config::OSXuser_MouseExit()
{
    if (OSXuser->isChecked()) {
        OhneAnmeldung->setChecked(false);
        User->clear();
        User->setEnabled(false);
        Password->setEnabled(true);
    } else {
        User->setEnabled(true);
    }
    setLineMandatory(false);
}

void Config::OhneAnmeldung_MouseExit()
{
    if (OhneAnmeldung->isChecked())
        OSXuser->setChecked(false);
    setAnonymousLoginFields(OhneAnmeldung->isChecked());
}

void Config::setAnonymousLoginFields(bool anonymous)
{
    // Without a login there is no user and no password; the line is what
    // identifies the telephone, so it becomes mandatory.
    if (anonymous) {
        User->clear();
        Password->clear();
    }
    User->setEnabled(!anonymous);
    Password->setEnabled(!anonymous);
    setLineMandatory(anonymous);
}

void Config::emptyShortField(QLineEdit* field)
{
    if (field->text().size() < 2)
        field->clear();
}

void Config::Orbel1_GotFocus()
{
    emptyShortField(Orbel1);
}
void Config::Orbel2_GotFocus()
{
    emptyShortField(Orbel2);
}
void Config::Port_GotFocus()
{
    emptyShortField(Port);
}
void Config::User_GotFocus()
{
    emptyShortField(User);
}
void Config::Password_GotFocus()
{
    emptyShortField(Password);
}
void Config::OrbelLine_GotFocus()
{
    emptyShortField(OrbelLine);
}
void Config::WertAKZ_GotFocus()
{
    emptyShortField(WertAKZ);
}
void Config::Ortsvorwahl_GotFocus()
{
    emptyShortField(Ortsvorwahl);
}
void Config::AnlagenNr_GotFocus()
{
    emptyShortField(AnlagenNr);
}
void Config::Durchwahl_GotFocus()
{
    emptyShortField(Durchwahl);
}
void Config::AKZGehend2_GotFocus()
{
    emptyShortField(AKZGehend2);
}
void Config::PasswordConfig_GotFocus()
{
    emptyShortField(PasswordConfig);
}
void Config::PasswordWiederholen_GotFocus()
{
    emptyShortField(PasswordWiederholen);
}
void Config::EigeneLine_GotFocus()
{
    emptyShortField(EigeneLine);
}

void Config::OrbelLine_LostFocus()
{
    const QString text = OrbelLine->text();
    if (text.startsWith(kTradeMark))
        OrbelLine->setText(QStringLiteral("TM ") + text.mid(2));
}

bool Config::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        for (const auto& entry : m_focusHandlers) {
            if (entry.first == watched) {
                (this->*entry.second)();
                break;
            }
        }
        break;
    case QEvent::FocusOut:
        if (watched == OrbelLine)
            OrbelLine_LostFocus();
        // Leaving a login box with the keyboard counts as the pointer leaving
        // it: without a mouse its change would otherwise never take effect.
        else if (watched == OSXuser)
            OSXuser_MouseExit();
        else if (watched == OhneAnmeldung)
            OhneAnmeldung_MouseExit();
        break;
    case QEvent::Leave:
        if (watched == OSXuser)
            OSXuser_MouseExit();
        else if (watched == OhneAnmeldung)
            OhneAnmeldung_MouseExit();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void Config::keyPressEvent(QKeyEvent* event)
{
    // The window has no cancel button: Escape does not close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Config::btnSpeichern_Action()
{
    const QString language = Sprache->currentText();
    if (!equalsNoCase(PasswordConfig->text().trimmed(), PasswordWiederholen->text().trimmed())) {
        showMessage(this, QStringLiteral("Passwörter nicht identisch:"));
        return;
    }

    // Values that would shift the fields of the command lines, or that carry
    // control characters, are not saved; the message names the field.
    const bool english = equalsNoCase(language, QStringLiteral("English"));
    const struct
    {
        const QLineEdit* field;
        const char* german;
        const char* english;
        bool onTheLine;
    } checked[] = {
        {User, "User", "User", true},
        {Password, "Password", "Password", true},
        {OrbelLine, "Orbel Line", "Orbel Line", true},
        {PasswordConfig, "Konfig-Password", "Config. password", false},
        {Ortsvorwahl, "Ortsvorwahl", "Area Code", false},
        {AnlagenNr, "Anlagen-Nr.", "PBX-no.", false},
        {Durchwahl, "Durchwahl", "Extension", false},
    };
    for (const auto& c : checked) {
        const QString refusal =
            settingsFieldRefusal(QString::fromUtf8(english ? c.english : c.german), c.field->text(),
                                 c.onTheLine, english);
        if (!refusal.isEmpty()) {
            showMessage(this, refusal);
            return;
        }
    }

    // The record changes only once the file holds the new values, so a failed
    // save leaves both as they were and the entries stay in the dialog.
    Settings s = m_settings;
    s.pub_Orbel1 = Orbel1->text();
    s.pub_Orbel2 = Orbel2->text();
    s.pub_Port = Port->text();
    s.pub_User = User->text();
    s.pub_password = Password->text();
    s.pub_OrbelLine = OrbelLine->text();
    s.pub_AKZ = WertAKZ->text();
    s.pub_Ortsvorwahl = Ortsvorwahl->text();
    s.pub_AnlagenNr = AnlagenNr->text();
    s.pub_Durchwahl = Durchwahl->text();
    s.pub_AKZgehend1 = TextField1->text();
    s.pub_AKZgehend2 = AKZGehend2->text();
    s.pub_OSXuser = yesNo(OSXuser);
    s.pub_AnonymLogin = yesNo(OhneAnmeldung);
    s.pub_MinimiertStarten = yesNo(CheckMinimiert);
    for (int digit = 1; digit <= 9; ++digit)
        s.inHouseDigit(digit) = L[size_t(digit - 1)]->isChecked();
    s.pub_LCRtabelle = LCRTabelle->toPlainText();
    s.pub_passwordConfig = PasswordConfig->text();
    s.pub_Sprache = language;

    const WindowPosition position =
        m_env.windowPosition ? m_env.windowPosition() : WindowPosition{};
    QString error;
    if (!m_env.settingsFolders().prepareOwn(&error) ||
        !writeConfigFile(s, m_env.appDir, position, &error,
                         newSettingsFileAccess(m_env.appDir, m_env.settingsFolders().program))) {
        showMessage(this, s.isEnglish()
                              ? QStringLiteral("The settings could not be saved.\n%1").arg(error)
                              : QStringLiteral("Die Einstellungen konnten nicht gespeichert "
                                               "werden.\n%1")
                                    .arg(error));
        return;
    }
    m_settings = s;
    if (!saveDirectoryPage(s.isEnglish()))
        return;
    if (auto* notifications = findChild<QCheckBox*>(QStringLiteral("CheckNotifications"))) {
        // Written only when it changes: no file appears for a default.
        DesktopSettings desktop = readDesktopSettings(m_env.settingsFolders());
        if (desktop.notifications != notifications->isChecked()) {
            desktop.notifications = notifications->isChecked();
            if (!writeDesktopSettings(desktop, m_env.settingsFolders(), &error)) {
                showMessage(this,
                            s.isEnglish()
                                ? QStringLiteral("The settings could not be saved.\n%1").arg(error)
                                : QStringLiteral("Die Einstellungen konnten nicht "
                                                 "gespeichert werden.\n%1")
                                      .arg(error));
                return;
            }
        }
    }
#ifdef ZELPHO_AUTOSTART
    if (auto* sessionStart = findChild<QCheckBox*>(QStringLiteral("CheckSessionStart"));
        sessionStart &&
        !applySessionStart(sessionStart->isChecked(), m_env.settingsFolders().program,
                           s.isEnglish(), &error)) {
        showMessage(this,
                    s.isEnglish()
                        ? QStringLiteral("Start with the session could not be set.\n%1").arg(error)
                        : QStringLiteral("Mit der Sitzung starten konnte nicht eingestellt "
                                         "werden.\n%1")
                              .arg(error));
        return;
    }
#endif

    showMessage(this, m_settings.isEnglish()
                          ? QStringLiteral("Configuration saved")
                          : QStringLiteral("Einstellungen gespeichert, bitte neu starten"));
    accept();
}

void Config::btnAbbrechen_Action()
{
    reject();
}

Config::HotkeyColumn& Config::hotkeyColumn(Action action)
{
    for (size_t i = 0; i < kServices.size(); ++i)
        if (kServices[i].action == action)
            return m_hotkeys[i];
    return m_hotkeys[0];
}

void Config::btnUebernehmen_Action()
{
    for (const Service& service : kServices) {
        const HotkeyColumn& column = hotkeyColumn(service.action);
        m_settings.*service.command = column.cmd->isChecked();
        m_settings.*service.control = column.ctrl->isChecked();
        m_settings.*service.key = column.key->currentText();
    }

    for (const Service& service : kServices) {
        const HotkeyColumn& column = hotkeyColumn(service.action);
        const ShortcutModifiers modifiers =
            shortcutModifiers(column.ctrl->isChecked(), column.cmd->isChecked());
        if (modifiers.commandForced) {
            column.cmd->setChecked(true);
            m_settings.*service.command = true;
        }
        const QString code =
            ShortCutKeyCode(column.key->currentText(), QLatin1String(service.fallbackKeyCode));
        // Failures are not reported: the next command and the save still run.
        runShellLine(ShortCutCommand(serviceIdentifier(service), modifiers.text, code),
                     m_env.defaultsToolPath);
    }
    emit shortcutsApplied();

    btnSpeichern->click();
}

} // namespace zelpho
