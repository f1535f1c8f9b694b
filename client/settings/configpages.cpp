// The four pages of the configuration dialog and their English captions.
// Every control carries its name as object name, so tests find it by name.
// Each field is named by the label beside it (the label's buddy), so a screen
// reader says what it edits; controls without a label of their own get an
// accessible name in the dialog's language.

#include "client/settings/configdialog.h"

#include "shared/widgets/textscale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zelpho {

QLineEdit* Config::newField(const char* name)
{
    auto* field = new QLineEdit;
    field->setObjectName(QLatin1String(name));
    return field;
}

QLabel* Config::newLabel(const char* name, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    return label;
}

void Config::buildLoginPage(QWidget* page)
{
    Orbel1 = newField("Orbel1");
    Orbel2 = newField("Orbel2");
    Port = newField("Port");
    User = newField("User");
    Password = newField("Password");
    Password->setEchoMode(QLineEdit::Password);
    OrbelLine = newField("OrbelLine");

    OhneAnmeldung = new QCheckBox(QStringLiteral("Ohne Anmeldung"));
    OhneAnmeldung->setObjectName(QStringLiteral("OhneAnmeldung"));
    OSXuser = new QCheckBox(QStringLiteral("Anmeldung mit macOS User"));
    OSXuser->setObjectName(QStringLiteral("OSXuser"));
    CheckMinimiert = new QCheckBox(QStringLiteral("Beim Start minimiert"));
    CheckMinimiert->setObjectName(QStringLiteral("CheckMinimiert"));

    Sprache = new QComboBox;
    Sprache->setObjectName(QStringLiteral("Sprache"));
    Sprache->setEditable(true);
    Sprache->setInsertPolicy(QComboBox::NoInsert);
    Sprache->addItems({QStringLiteral("Deutsch"), QStringLiteral("English")});

    PAssword1 = newLabel("PAssword1", QStringLiteral("Orbel Line"));
    LabelSprache = newLabel("LabelSprache", QStringLiteral("Sprache"));
    Label12 = newLabel("Label12", QStringLiteral("* - Pflichteingabe"));

    auto* grid = new QGridLayout(page);
    grid->setColumnMinimumWidth(0, scaled(150, textScale()));
    grid->setColumnStretch(1, 1);
    int row = 0;
    auto addRow = [&](QLabel* label, QWidget* control) {
        label->setBuddy(control);
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    };
    addRow(newLabel("LabelOrbel1", QStringLiteral("Orbel 1*")), Orbel1);
    addRow(newLabel("LabelOrbel2", QStringLiteral("Orbel 2")), Orbel2);
    addRow(newLabel("LabelPort", QStringLiteral("Port*")), Port);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(OhneAnmeldung);
    boxes->addWidget(OSXuser);
    boxes->addWidget(CheckMinimiert);
    boxes->addStretch(1);
    grid->addLayout(boxes, row++, 1);
#ifdef ZELPHO_AUTOSTART
    // Its state is the desktop's autostart entry, not a line of the settings.
    auto* sessionStart = new QCheckBox(QStringLiteral("Mit der Sitzung starten"));
    sessionStart->setObjectName(QStringLiteral("CheckSessionStart"));
    grid->addWidget(sessionStart, row++, 1);
#endif
    // Kept in ZelphoDesktop.conf: the settings file's lines are fixed.
    auto* notifications = new QCheckBox(QStringLiteral("Benachrichtigungen zeigen"));
    notifications->setObjectName(QStringLiteral("CheckNotifications"));
    grid->addWidget(notifications, row++, 1);
    addRow(newLabel("LabelUser", QStringLiteral("User")), User);
    addRow(newLabel("LabelPassword", QStringLiteral("Password")), Password);
    addRow(PAssword1, OrbelLine);
    addRow(LabelSprache, Sprache);
    grid->setRowStretch(row++, 1);
    grid->addWidget(Label12, row, 0, 1, 2);
}

void Config::buildSettingsPage(QWidget* page)
{
    WertAKZ = newField("WertAKZ");
    Ortsvorwahl = newField("Ortsvorwahl");
    AnlagenNr = newField("AnlagenNr");
    Durchwahl = newField("Durchwahl");
    TextField1 = newField("TextField1");
    AKZGehend2 = newField("AKZGehend2");
    PasswordConfig = newField("PasswordConfig");
    PasswordConfig->setEchoMode(QLineEdit::Password);
    PasswordWiederholen = newField("PasswordWiederholen");
    PasswordWiederholen->setEchoMode(QLineEdit::Password);
    const double scale = textScale();
    TextField1->setFixedWidth(scaled(120, scale));
    AKZGehend2->setFixedWidth(scaled(50, scale));

    LabelAKZ = newLabel("LabelAKZ", QStringLiteral("Amtskennziffer"));
    LabelOrtsvorwahl = newLabel("LabelOrtsvorwahl", QStringLiteral("Ortsvorwahl"));
    LabelAnlagenNr = newLabel("LabelAnlagenNr", QStringLiteral("Anlagen-Nr."));
    LabelDurchwahl = newLabel("LabelDurchwahl", QStringLiteral("Durchwahl"));
    LabelMain = newLabel(
        "LabelMain",
        QStringLiteral("Zusätzlich zur Orbel AKZ-Regel kann diese Regel angewendet werden:"));
    LabelGehend1 =
        newLabel("LabelGehend1",
                 QStringLiteral("AKZ gehend anwenden, wenn zu wählende Nummer beginnt mit:"));
    LabelGehend2 = newLabel("LabelGehend2", QStringLiteral("...oder mehr als Ziffern hat:"));
    LabelPasswordConfig = newLabel("LabelPasswordConfig", QStringLiteral("Konfig-Password"));
    LabelWiederholen = newLabel("LabelWiederholen", QStringLiteral("Password\nwiederholen"));
    LabelAKZ->setBuddy(WertAKZ);
    LabelOrtsvorwahl->setBuddy(Ortsvorwahl);
    LabelAnlagenNr->setBuddy(AnlagenNr);
    LabelDurchwahl->setBuddy(Durchwahl);
    LabelGehend1->setBuddy(TextField1);
    LabelGehend2->setBuddy(AKZGehend2);
    LabelPasswordConfig->setBuddy(PasswordConfig);
    LabelWiederholen->setBuddy(PasswordWiederholen);

    auto* layout = new QVBoxLayout(page);
    auto* top = new QGridLayout;
    const std::array<std::pair<QLabel*, QLineEdit*>, 4> columns{{
        {LabelAKZ, WertAKZ},
        {LabelOrtsvorwahl, Ortsvorwahl},
        {LabelAnlagenNr, AnlagenNr},
        {LabelDurchwahl, Durchwahl},
    }};
    for (int c = 0; c < 4; ++c) {
        top->addWidget(columns[size_t(c)].first, 0, c);
        top->addWidget(columns[size_t(c)].second, 1, c);
    }
    layout->addLayout(top);
    layout->addSpacing(16);
    layout->addWidget(LabelMain);
    auto* rule = new QGridLayout;
    rule->addWidget(LabelGehend1, 0, 0);
    rule->addWidget(TextField1, 0, 1, Qt::AlignLeft);
    rule->addWidget(LabelGehend2, 1, 0);
    rule->addWidget(AKZGehend2, 1, 1, Qt::AlignLeft);
    rule->setColumnStretch(2, 1);
    layout->addLayout(rule);
    layout->addStretch(1);
    auto* passwords = new QGridLayout;
    passwords->addWidget(LabelPasswordConfig, 0, 0);
    passwords->addWidget(PasswordConfig, 0, 1);
    passwords->addWidget(LabelWiederholen, 1, 0);
    passwords->addWidget(PasswordWiederholen, 1, 1);
    passwords->setColumnMinimumWidth(0, scaled(150, scale));
    passwords->setColumnStretch(2, 1);
    PasswordConfig->setFixedWidth(scaled(220, scale));
    PasswordWiederholen->setFixedWidth(scaled(220, scale));
    layout->addLayout(passwords);
}

void Config::buildLcrPage(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    for (int digit = 1; digit <= 9; ++digit) {
        auto* box = new QCheckBox(QString::number(digit));
        box->setObjectName(QStringLiteral("L%1").arg(digit));
        L[size_t(digit - 1)] = box;
        row->addWidget(box);
    }
    row->addStretch(1);
    EigeneLine = newField("EigeneLine");
    EigeneLine->setReadOnly(true);
    EigeneLine->setFixedWidth(scaled(200, textScale()));
    row->addWidget(EigeneLine);
    layout->addLayout(row);
    LCRTabelle = new QPlainTextEdit;
    LCRTabelle->setObjectName(QStringLiteral("LCRTabelle"));
    LCRTabelle->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LCRTabelle->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(LCRTabelle, 1);
}

void Config::buildHotkeyPage(QWidget* page)
{
    QStringList letters;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters << QString(QLatin1Char(c));

    auto* layout = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    QFont bold = page->font();
    bold.setBold(true);
    for (int c = 0; c < int(kServices.size()); ++c) {
        const Service& service = kServices[size_t(c)];
        const QByteArray name = service.hotkeyName;
        HotkeyColumn& col = m_hotkeys[size_t(c)];
        col.heading =
            newLabel(("Label" + name).constData(), QString::fromUtf8(service.captionGerman));
        col.heading->setFont(bold);
        col.cmd = new QCheckBox(QStringLiteral("CMD"));
        col.cmd->setObjectName(QLatin1String(name + "CMD"));
        col.ctrl = new QCheckBox(QStringLiteral("CTRL"));
        col.ctrl->setObjectName(QLatin1String(name + "Ctrl"));
        col.key = new QComboBox;
        col.key->setObjectName(QLatin1String(name + "Taste"));
        // The key box takes any text; a text that is not one letter falls
        // back to the service's own key when the shortcut is registered.
        col.key->setEditable(true);
        col.key->setInsertPolicy(QComboBox::NoInsert);
        col.key->addItems(letters);
        col.keyLabel = newLabel((name + "TasteLabel").constData(), QStringLiteral("Taste"));
        col.keyLabel->setBuddy(col.key);
        auto* keyRow = new QHBoxLayout;
        keyRow->addWidget(col.keyLabel);
        keyRow->addWidget(col.key);
        keyRow->addStretch(1);
        grid->addWidget(col.heading, 0, c);
        grid->addWidget(col.cmd, 1, c);
        grid->addWidget(col.ctrl, 2, c);
        grid->addLayout(keyRow, 3, c);
    }
    layout->addLayout(grid);
    layout->addStretch(1);
    LabelShortcutPlace = newLabel("LabelShortcutPlace", QString());
    LabelShortcutPlace->setWordWrap(true);
    layout->addWidget(LabelShortcutPlace);
    setShortcutPlace(m_env.shortcutPlace);
    btnUebernehmen = new QPushButton(QStringLiteral("Übernehmen"));
    btnUebernehmen->setObjectName(QStringLiteral("btnUebernehmen"));
    btnUebernehmen->setDefault(true);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(btnUebernehmen);
    layout->addLayout(buttonRow);
}

void Config::setShortcutPlace(const QString& text)
{
    LabelShortcutPlace->setText(text);
    LabelShortcutPlace->setVisible(!text.isEmpty());
}

void Config::applyEnglishCaptions()
{
    setWindowTitle(QStringLiteral("Zelpho Configuration"));
    TabPanel1->setTabText(0, QStringLiteral("Login"));
    TabPanel1->setTabText(1, QStringLiteral("Settings"));
    OhneAnmeldung->setText(QStringLiteral("Login anonymous"));
    OSXuser->setText(QStringLiteral("Login OS X User"));
    CheckMinimiert->setText(QStringLiteral("Start minimized"));
    if (auto* sessionStart = findChild<QCheckBox*>(QStringLiteral("CheckSessionStart")))
        sessionStart->setText(QStringLiteral("Start with the session"));
    if (auto* notifications = findChild<QCheckBox*>(QStringLiteral("CheckNotifications")))
        notifications->setText(QStringLiteral("Show notifications"));
    LabelSprache->setText(QStringLiteral("Language"));
    Label12->setText(QStringLiteral("* - Mandatory item"));
    LabelAKZ->setText(QStringLiteral("Ext. line code"));
    LabelOrtsvorwahl->setText(QStringLiteral("Area Code"));
    LabelAnlagenNr->setText(QStringLiteral("PBX-no."));
    LabelDurchwahl->setText(QStringLiteral("Extension"));
    LabelMain->setText(QStringLiteral("Additional rules to Orbel rules"));
    LabelGehend1->setText(
        QStringLiteral("Use outgoing external line code if dialing no. starts with:"));
    LabelGehend2->setText(QStringLiteral("...or has more then count to digits:"));
    LabelPasswordConfig->setText(QStringLiteral("Config. password"));
    LabelWiederholen->setText(QStringLiteral("Retype password"));
    for (const Service& service : kServices) {
        HotkeyColumn& col = hotkeyColumn(service.action);
        col.heading->setText(QString::fromUtf8(service.captionEnglish));
        col.keyLabel->setText(QStringLiteral("Button"));
    }
    btnAbbrechen->setText(QStringLiteral("Cancel"));
    btnSpeichern->setText(QStringLiteral("Save"));
}

void Config::nameControls(bool english)
{
    // The panel takes the focus only to hand it to its page tabs.
    TabPanel1->setAccessibleName(english ? QStringLiteral("Pages") : QStringLiteral("Seiten"));
    const QString digitName = english ? QStringLiteral("In-house %1") : QStringLiteral("Intern %1");
    for (int digit = 1; digit <= 9; ++digit)
        L[size_t(digit - 1)]->setAccessibleName(digitName.arg(digit));
    EigeneLine->setAccessibleName(english ? QStringLiteral("Own number")
                                          : QStringLiteral("Eigene Nummer"));
    LCRTabelle->setAccessibleName(english ? QStringLiteral("LCR table")
                                          : QStringLiteral("LCR-Tabelle"));
    // An editable box would be named by its text; the reader should hear what it is.
    Sprache->setAccessibleName(LabelSprache->text());
    // The shortcut page repeats "CMD", "CTRL" and "Taste" in every column: the
    // column's heading says which service a box belongs to.
    for (const HotkeyColumn& col : m_hotkeys) {
        const QString service = col.heading->text() + QStringLiteral(": ");
        col.cmd->setAccessibleName(service + col.cmd->text());
        col.ctrl->setAccessibleName(service + col.ctrl->text());
        col.key->setAccessibleName(service + col.keyLabel->text());
        // Where a combo box's name is its value (AT-SPI), the reader names it
        // by its label: that label says the service too.
        col.keyLabel->setAccessibleName(service + col.keyLabel->text());
    }
}

} // namespace zelpho
