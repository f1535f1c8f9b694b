#pragma once

#include "shared/services.h"
#include "shared/settings.h"
#include "shared/settingsfile.h"
#include "shared/settingsfolder.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace zelpho {

// What the dialog needs from the program that opens it.
struct ConfigEnvironment
{
    // Folder of ZelphoConfig.txt / ZelphoScreen.txt.
    QString appDir;
    // The main window's left/top at save time; empty -> {50, 70}.
    std::function<WindowPosition()> windowPosition;
    // Folders put in front of PATH for the shortcut commands.
    QStringList defaultsToolPath;
    // The administrator's folder on a shared installation, read while appDir
    // holds no settings file yet; empty or appDir when the two are one.
    QString adminDir = {};
    // One line on the Hotkey page: where the shortcuts live now (the desktop's
    // keyboard settings, the desktop portal, X11); empty shows none.
    QString shortcutPlace = {};

    SettingsFolders settingsFolders() const
    {
        return {adminDir.isEmpty() ? appDir : adminDir, appDir};
    }
};

// The configuration dialog: every stored setting on four pages. It reads the
// settings file when it opens; Save writes the record and the file, Cancel and
// the close box keep the record as the opening read it.
class Config : public QDialog
{
    Q_OBJECT
public:
    Config(Settings& settings, ConfigEnvironment env, QWidget* parent = nullptr);
    ~Config() override;

    // Event handlers, named after their control and event.
    void Event_Open();
    void btnSpeichern_Action();
    void btnAbbrechen_Action();
    void btnUebernehmen_Action();
    void OSXuser_MouseExit();
    void OhneAnmeldung_MouseExit();
    void OrbelLine_LostFocus();
    // The Hotkey page's line about where the shortcuts live, after they were
    // taken to the desktop again.
    void setShortcutPlace(const QString& text);

signals:
    // The apply button has registered the shortcuts (before it saves), so the
    // program can take the new keys at once.
    void shortcutsApplied();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One column of the shortcut page.
    struct HotkeyColumn
    {
        QCheckBox* cmd = nullptr;
        QCheckBox* ctrl = nullptr;
        QComboBox* key = nullptr;
        QLabel* heading = nullptr;
        QLabel* keyLabel = nullptr;
    };

    // The column of a service, in the order of kServices.
    HotkeyColumn& hotkeyColumn(Action action);
    void buildLoginPage(QWidget* page);
    void buildSettingsPage(QWidget* page);
    void buildLcrPage(QWidget* page);
    void buildHotkeyPage(QWidget* page);
    // The directory page (directorypage.cpp): ZelphoDirectory.conf.
    void buildDirectoryPage(QWidget* page);
    void readDirectoryPage();
    // Writes ZelphoDirectory.conf when the page holds anything or a file is
    // there; false and a message when it cannot be written.
    bool saveDirectoryPage(bool english);
    void applyEnglishCaptions();
    // Accessible names of the controls that no label beside them names.
    void nameControls(bool english);
    void setLineMandatory(bool mandatory);
    void setAnonymousLoginFields(bool anonymous);
    // The focus rule shared by the fourteen fields: a text of fewer than two
    // characters is emptied when the field is entered.
    void emptyShortField(QLineEdit* field);
    QLineEdit* newField(const char* name);
    QLabel* newLabel(const char* name, const QString& text);

    Settings& m_settings;
    ConfigEnvironment m_env;

    QTabWidget* TabPanel1 = nullptr;
    QPushButton* btnAbbrechen = nullptr;
    QPushButton* btnSpeichern = nullptr;
    QPushButton* btnUebernehmen = nullptr;

    // Page 1
    QLineEdit* Orbel1 = nullptr;
    QLineEdit* Orbel2 = nullptr;
    QLineEdit* Port = nullptr;
    QCheckBox* OhneAnmeldung = nullptr;
    QCheckBox* OSXuser = nullptr;
    QCheckBox* CheckMinimiert = nullptr;
    QLineEdit* User = nullptr;
    QLineEdit* Password = nullptr;
    QLineEdit* OrbelLine = nullptr;
    QComboBox* Sprache = nullptr;
    QLabel* PAssword1 = nullptr; // the label of OrbelLine
    QLabel* LabelSprache = nullptr;
    QLabel* Label12 = nullptr;

    // Page 2
    QLineEdit* WertAKZ = nullptr;
    QLineEdit* Ortsvorwahl = nullptr;
    QLineEdit* AnlagenNr = nullptr;
    QLineEdit* Durchwahl = nullptr;
    QLineEdit* TextField1 = nullptr;
    QLineEdit* AKZGehend2 = nullptr;
    QLineEdit* PasswordConfig = nullptr;
    QLineEdit* PasswordWiederholen = nullptr;
    QLabel* LabelAKZ = nullptr;
    QLabel* LabelOrtsvorwahl = nullptr;
    QLabel* LabelAnlagenNr = nullptr;
    QLabel* LabelDurchwahl = nullptr;
    QLabel* LabelMain = nullptr;
    QLabel* LabelGehend1 = nullptr;
    QLabel* LabelGehend2 = nullptr;
    QLabel* LabelPasswordConfig = nullptr;
    QLabel* LabelWiederholen = nullptr;

    // Page 3
    std::array<QCheckBox*, 9> L{};
    QLineEdit* EigeneLine = nullptr;
    QPlainTextEdit* LCRTabelle = nullptr;

    // Page 4: one column per service, in the order of kServices.
    std::array<HotkeyColumn, kServices.size()> m_hotkeys;
    QLabel* LabelShortcutPlace = nullptr;

    // Page 5: the sources of names and numbers.
    QLineEdit* LdapURI = nullptr;
    QLineEdit* LdapBase = nullptr;
    QLineEdit* LdapBindDN = nullptr;
    QLineEdit* LdapPassword = nullptr;
    QCheckBox* LdapStartTLS = nullptr;
    QLineEdit* LdapCAFile = nullptr;
    QLineEdit* VCardFiles = nullptr;
    QCheckBox* KeepRecent = nullptr;
    QLabel* LabelVCardFiles = nullptr;
    bool m_directoryFileFound = false;

    // Text fields whose focus rule applies, each with its named handler.
    std::vector<std::pair<QLineEdit*, void (Config::*)()>> m_focusHandlers;

public:
    void Orbel1_GotFocus();
    void Orbel2_GotFocus();
    void Port_GotFocus();
    void User_GotFocus();
    void Password_GotFocus();
    void OrbelLine_GotFocus();
    void WertAKZ_GotFocus();
    void Ortsvorwahl_GotFocus();
    void AnlagenNr_GotFocus();
    void Durchwahl_GotFocus();
    void AKZGehend2_GotFocus();
    void PasswordConfig_GotFocus();
    void PasswordWiederholen_GotFocus();
    void EigeneLine_GotFocus();
};

} // namespace zelpho
