#include "installer/window1.h"

#include "installer/menubar1.h"
#include "installer/procedure.h"
#include "installer/scripts.h"
#include "installer/welcometexts.h"
#include "shared/shell.h"
#include "shared/shortcuts.h"
#include "shared/text.h"
#include "shared/widgets/messagebox.h"
#include "shared/widgets/textscale.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTextEdit>

namespace zelpho::installer {
namespace {

constexpr int kWidth = 592;
constexpr int kHeight = 402;
// The layout counts in points of 1/72 inch, one pixel each, so its 11-point
// captions are drawn by pixel size; 12 still fits the buttons and reads better
// with this system's fonts.
constexpr int kSmallFontPixels = 12;

QPushButton* button(QWidget* parent, const QString& name, const QString& caption,
                    const QRect& geometry, bool shown, int pixelSize = 0)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(scaled(geometry, textScale()));
    if (pixelSize > 0) {
        QFont font = b->font();
        font.setPixelSize(scaled(pixelSize, textScale()));
        b->setFont(font);
    }
    b->setHidden(!shown);
    return b;
}

QTextEdit* hiddenText(QWidget* parent, const QString& name, const QString& html,
                      const QRect& geometry)
{
    auto* t = new QTextEdit(parent);
    t->setObjectName(name);
    t->setGeometry(scaled(geometry, textScale()));
    t->setHtml(html);
    t->setHidden(true);
    return t;
}

} // namespace

Window1::Window1(InstallContext ctx, QWidget* parent) : QMainWindow(parent), ctx_(std::move(ctx))
{
    setObjectName(QStringLiteral("Window1"));
    setWindowTitle(QStringLiteral("Zelpho Installer"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowFullscreenButtonHint, false);

    auto* area = new QWidget(this);
    const double scale = textScale();
    area->setFixedSize(scaled(QSize(kWidth, kHeight), scale));
    setCentralWidget(area);

    PushButton1 = button(area, QStringLiteral("PushButton1"), QStringLiteral("Ohne Titel"),
                         {38, 236, 80, 20}, false);
    PushButton3 = button(area, QStringLiteral("PushButton3"), QStringLiteral("aktueller Ordner"),
                         {38, 197, 81, 20}, false);
    PushButton4 = button(area, QStringLiteral("PushButton4"), QStringLiteral("Setup starten"),
                         {447, 357, 125, 25}, true, kSmallFontPixels);

    TextArea1 = new QTextEdit(area);
    TextArea1->setObjectName(QStringLiteral("TextArea1"));
    TextArea1->setGeometry(scaled(QRect(176, 20, 408, 286), scale));
    TextArea1->setAcceptRichText(true);
    TextArea1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextArea1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TextArea1->setFrameShape(QFrame::Box);
    TextArea1->setStyleSheet(QStringLiteral("QTextEdit { background: white; color: black; }"));
    TextArea1->setFocusPolicy(Qt::ClickFocus);
    TextArea1->setHtml(kWelcomeGerman);
    // Neither the text nor the pop-up has a label: a screen reader hears these.
    TextArea1->setAccessibleName(QStringLiteral("Willkommen"));

    PushButton5 = button(area, QStringLiteral("PushButton5"), QStringLiteral("admin"),
                         {29, 165, 80, 20}, false);
    PushButton6 = button(area, QStringLiteral("PushButton6"), QStringLiteral("Programm beenden"),
                         {306, 357, 129, 25}, true, kSmallFontPixels);

    Canvas1 = new QLabel(area);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setGeometry(scaled(QRect(20, 21, 154, 83), scale));
    Canvas1->setAccessibleName(QStringLiteral("Zelpho Logo"));

    PopupMenu1 = new QComboBox(area);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setGeometry(scaled(QRect(487, 319, 85, 18), scale));
    PopupMenu1->setAccessibleName(QStringLiteral("Sprache"));
    // Where a pop-up's name is its value (AT-SPI), the reader names it by its
    // label; the window shows none, so this one stays hidden.
    auto* popupLabel = new QLabel(QStringLiteral("Sprache"), area);
    popupLabel->setObjectName(QStringLiteral("PopupMenu1Label"));
    popupLabel->setBuddy(PopupMenu1);
    popupLabel->hide();
    QFont popupFont = PopupMenu1->font();
    popupFont.setPixelSize(scaled(kSmallFontPixels, scale));
    PopupMenu1->setFont(popupFont);
    PopupMenu1->addItems({QStringLiteral("Deutsch"), QStringLiteral("English")});
    PopupMenu1->setCurrentIndex(0);

    TextEnglisch =
        hiddenText(area, QStringLiteral("TextEnglisch"), kWelcomeEnglish, {24, 280, 94, 27});
    TextDeutsch =
        hiddenText(area, QStringLiteral("TextDeutsch"), kWelcomeGerman, {25, 326, 94, 27});
    PushButton7 = button(area, QStringLiteral("PushButton7"), QStringLiteral("Ohne Titel"),
                         {186, 317, 80, 20}, false);
    PushButton8 = button(area, QStringLiteral("PushButton8"), QStringLiteral("Delete"),
                         {33, 367, 80, 20}, false);

    // With large text the visible controls grow to what their captions need.
    for (QWidget* w : {static_cast<QWidget*>(PushButton4), static_cast<QWidget*>(PushButton6),
                       static_cast<QWidget*>(PopupMenu1)})
        growToText(w);
    growToHoldChildren(area, 8);

    buildMenuBar1(this);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(PushButton1, &QPushButton::clicked, this, &Window1::PushButton1_Action);
    connect(PushButton3, &QPushButton::clicked, this, &Window1::PushButton3_Action);
    connect(PushButton4, &QPushButton::clicked, this, &Window1::PushButton4_Action);
    connect(PushButton5, &QPushButton::clicked, this, &Window1::PushButton5_Action);
    connect(PushButton6, &QPushButton::clicked, this, &Window1::PushButton6_Action);
    connect(PushButton7, &QPushButton::clicked, this, &Window1::PushButton7_Action);
    connect(PushButton8, &QPushButton::clicked, this, &Window1::PushButton8_Action);
    connect(PopupMenu1, &QComboBox::currentIndexChanged, this, &Window1::PopupMenu1_Change);
}

void Window1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!opened_) {
        opened_ = true;
        Event_Open();
    }
}

const QPixmap& Window1::Halden_logo()
{
    if (!logoLoaded_) {
        logoLoaded_ = true;
        logo_.load(QDir(ctx_.resourcesDir).filePath(QStringLiteral("Halden_logo.jpg")));
    }
    return logo_;
}

void Window1::Event_Open()
{
    Canvas1->setPixmap(Halden_logo());
}

void Window1::PopupMenu1_Change()
{
    if (equalsNoCase(PopupMenu1->currentText(), QStringLiteral("Deutsch"))) {
        TextArea1->setHtml(TextDeutsch->toHtml());
        pub_Sprache = QStringLiteral("Deutsch");
    } else {
        TextArea1->setHtml(TextEnglisch->toHtml());
        pub_Sprache = QStringLiteral("English");
    }
}

void Window1::message(const QString& text)
{
    showMessage(this, text);
}

void Window1::PushButton4_Action()
{
    runInstallation(ctx_, pub_Sprache, [this](const QString& text) { message(text); });
}

void Window1::PushButton6_Action()
{
    QCoreApplication::quit();
}

void Window1::PushButton1_Action()
{
    message(QString());
    const QString plugIns =
        QDir(ctx_.home).filePath(QStringLiteral("Library/Address Book Plug-Ins"));
    message(QFileInfo(plugIns).isDir() ? QStringLiteral("Ist da") : QStringLiteral("Ist net da"));
}

void Window1::PushButton3_Action()
{
    // Only finds the installation folder; nothing is done with it.
    QDir(ctx_.installDir).absolutePath();
}

void Window1::PushButton5_Action()
{
    if (isPass(AdminRight(ctx_)))
        message(QStringLiteral("Admin"));
}

void Window1::PushButton7_Action()
{
    const QString tryLine = ShortCutCommand(serviceIdentifier(QStringLiteral("ZelphoWählen")),
                                            kInstallerModifiers, QStringLiteral("4C"));
    QApplication::clipboard()->setText(tryLine);
    message(tryLine);
    runShellLine(installerShortcutCommands().first(), ctx_.toolPath);
}

void Window1::PushButton8_Action()
{
    if (!isPass(AdminRight(ctx_))) {
        message(kNoAdminMessage);
        return;
    }
    message(QStringLiteral("Erg: ") + DateienLoeschenScript(ctx_));
}

} // namespace zelpho::installer
