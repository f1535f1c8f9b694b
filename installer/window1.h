#pragma once

#include "installer/installcontext.h"

#include <QMainWindow>
#include <QPixmap>

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace zelpho::installer {

// The installer's only window: logo, welcome text, language choice, and the
// buttons that start the installation or end the program. Five more buttons
// try out single steps; they are never shown.
class Window1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit Window1(InstallContext ctx, QWidget* parent = nullptr);

    // The language the user chose: "Deutsch" or "English".
    QString pub_Sprache = QStringLiteral("Deutsch");

    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton3 = nullptr;
    QPushButton* PushButton4 = nullptr;
    QTextEdit* TextArea1 = nullptr;
    QPushButton* PushButton5 = nullptr;
    QPushButton* PushButton6 = nullptr;
    QLabel* Canvas1 = nullptr;
    QComboBox* PopupMenu1 = nullptr;
    QTextEdit* TextEnglisch = nullptr;
    QTextEdit* TextDeutsch = nullptr;
    QPushButton* PushButton7 = nullptr;
    QPushButton* PushButton8 = nullptr;

    void Event_Open();
    void PopupMenu1_Change();
    void PushButton4_Action();
    void PushButton6_Action();
    void PushButton1_Action();
    void PushButton3_Action();
    void PushButton5_Action();
    void PushButton7_Action();
    void PushButton8_Action();

    const QPixmap& Halden_logo();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void message(const QString& text);

    InstallContext ctx_;
    QPixmap logo_;
    bool logoLoaded_ = false;
    bool opened_ = false;
};

} // namespace zelpho::installer
