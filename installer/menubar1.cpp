#include "installer/menubar1.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTextEdit>

namespace zelpho::installer {
namespace {

enum class Edit { Undo, Cut, Copy, Paste, Clear, SelectAll };

void editFocused(Edit what)
{
    QWidget* focus = QApplication::focusWidget();
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        switch (what) {
        case Edit::Undo:
            text->undo();
            break;
        case Edit::Cut:
            text->cut();
            break;
        case Edit::Copy:
            text->copy();
            break;
        case Edit::Paste:
            text->paste();
            break;
        case Edit::Clear:
            text->textCursor().removeSelectedText();
            break;
        case Edit::SelectAll:
            text->selectAll();
            break;
        }
    } else if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        switch (what) {
        case Edit::Undo:
            line->undo();
            break;
        case Edit::Cut:
            line->cut();
            break;
        case Edit::Copy:
            line->copy();
            break;
        case Edit::Paste:
            line->paste();
            break;
        case Edit::Clear:
            line->del();
            break;
        case Edit::SelectAll:
            line->selectAll();
            break;
        }
    }
}

QAction* addEditItem(QMenu* menu, const QString& caption, const QString& name,
                     const QKeySequence& keys, Edit what)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setShortcut(keys);
    QObject::connect(action, &QAction::triggered, menu, [what] { editFocused(what); });
    return action;
}

} // namespace

void buildMenuBar1(QMainWindow* window)
{
    QMenuBar* bar = window->menuBar();
    bar->setObjectName(QStringLiteral("MenuBar1"));

    QMenu* file = bar->addMenu(QStringLiteral("&Ablage"));
    file->setObjectName(QStringLiteral("FileMenu"));
    QAction* quit = file->addAction(QStringLiteral("Beenden"));
    quit->setObjectName(QStringLiteral("FileQuit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);

    QMenu* edit = bar->addMenu(QStringLiteral("&Bearbeiten"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    addEditItem(edit, QStringLiteral("&Rückgängig"), QStringLiteral("EditUndo"),
                QKeySequence(QStringLiteral("Ctrl+Z")), Edit::Undo);
    edit->addSeparator()->setObjectName(QStringLiteral("UntitledMenu1"));
    addEditItem(edit, QStringLiteral("&Ausschneiden"), QStringLiteral("EditCut"),
                QKeySequence(QStringLiteral("Ctrl+X")), Edit::Cut);
    addEditItem(edit, QStringLiteral("&Kopieren"), QStringLiteral("EditCopy"),
                QKeySequence(QStringLiteral("Ctrl+C")), Edit::Copy);
    addEditItem(edit, QStringLiteral("&Einfügen"), QStringLiteral("EditPaste"),
                QKeySequence(QStringLiteral("Ctrl+V")), Edit::Paste);
    addEditItem(edit, QStringLiteral("&Löschen"), QStringLiteral("EditClear"), QKeySequence(),
                Edit::Clear);
    edit->addSeparator()->setObjectName(QStringLiteral("UntitledMenu0"));
    addEditItem(edit, QStringLiteral("&Alles auswählen"), QStringLiteral("EditSelectAll"),
                QKeySequence(QStringLiteral("Ctrl+A")), Edit::SelectAll);
}

} // namespace zelpho::installer
