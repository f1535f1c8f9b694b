#pragma once

#include "client/settings/configdialog.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelpho {

// Asks for the configuration password. A correct entry (letter case aside)
// sets pub_PasswordEingabeOK and closes the prompt; a wrong one says so and
// leaves the prompt open with what was typed.
class PWabfrage : public QDialog
{
    Q_OBJECT
public:
    explicit PWabfrage(Settings& settings, QWidget* parent = nullptr);

    void btnOK_Action();
    void btnAbbruch_Action();

private:
    Settings& m_settings;
    QLabel* Label1 = nullptr;
    QLineEdit* TextField1 = nullptr;
    QPushButton* btnAbbruch = nullptr;
    QPushButton* btnOK = nullptr;
};

// The configuration menu item's action: with a configuration password of two or more characters it
// asks for it (PWabfrage) first; then opens Config modally. Returns when everything is closed.
void openConfigurationGate(QWidget* parent, Settings& settings, const ConfigEnvironment& env);

} // namespace zelpho
