#include "client/settings/passwordprompt.h"

#include "shared/text.h"
#include "shared/widgets/messagebox.h"
#include "shared/widgets/textscale.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zelpho {

PWabfrage::PWabfrage(Settings& settings, QWidget* parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("PWabfrage"));
    setModal(true);
    setWindowTitle(QStringLiteral("Password"));
    const double scale = textScale();
    setFixedSize(scaled(QSize(334, 113), scale));

    Label1 = new QLabel(QStringLiteral("Password"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(scaled(QRect(20, 14, 294, 20), scale));
    TextField1 = new QLineEdit(this);
    TextField1->setObjectName(QStringLiteral("TextField1"));
    TextField1->setEchoMode(QLineEdit::Password);
    Label1->setBuddy(TextField1);
    TextField1->setGeometry(scaled(QRect(20, 38, 294, 24), scale));
    btnAbbruch = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnAbbruch->setObjectName(QStringLiteral("btnAbbruch"));
    btnAbbruch->setGeometry(scaled(QRect(114, 74, 96, 28), scale));
    btnAbbruch->setAutoDefault(false);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(scaled(QRect(218, 74, 96, 28), scale));
    btnOK->setDefault(true);

    // With large text the controls grow to what they need.
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(TextField1),
                       static_cast<QWidget*>(btnAbbruch), static_cast<QWidget*>(btnOK)})
        growToText(w);
    growToHoldChildren(this, 11);

    connect(btnOK, &QPushButton::clicked, this, &PWabfrage::btnOK_Action);
    connect(btnAbbruch, &QPushButton::clicked, this, &PWabfrage::btnAbbruch_Action);
    TextField1->setFocus();
}

void PWabfrage::btnOK_Action()
{
    if (equalsNoCase(TextField1->text(), m_settings.pub_passwordConfig)) {
        m_settings.pub_PasswordEingabeOK = true;
        accept();
        return;
    }
    showMessage(this, m_settings.isGerman() ? QStringLiteral("Password verkehrt!")
                                            : QStringLiteral("wrong password!"));
}

void PWabfrage::btnAbbruch_Action()
{
    reject();
}

void openConfigurationGate(QWidget* parent, Settings& settings, const ConfigEnvironment& env)
{
    if (settings.pub_passwordConfig.size() < 2) {
        Config dialog(settings, env, parent);
        dialog.exec();
        return;
    }
    {
        PWabfrage prompt(settings, parent);
        prompt.exec();
    }
    if (!settings.pub_PasswordEingabeOK)
        return;
    settings.pub_PasswordEingabeOK = false;
    Config dialog(settings, env, parent);
    dialog.exec();
}

} // namespace zelpho
