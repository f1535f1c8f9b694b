#include "client/ui/menubars.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace zelpho {
namespace {

struct Captions
{
    const char* settingsMenu;
    const char* configuration;
};

QAction* item(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QMenuBar* build(QWidget* parent, const char* name, Captions captions)
{
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QString::fromLatin1(name));

    QMenu* file = bar->addMenu(QStringLiteral("&Ablage"));
    file->setObjectName(QStringLiteral("FileMenu"));
    QAction* quit = item(file, "FileQuit", QStringLiteral("Beenden"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);

    QMenu* settings = bar->addMenu(QString::fromUtf8(captions.settingsMenu));
    settings->setObjectName(QStringLiteral("EinstellungenMenu"));
    item(settings, "EinstellungenKonfiguration", QString::fromUtf8(captions.configuration))
        ->setMenuRole(QAction::NoRole);

    QMenu* info = bar->addMenu(QStringLiteral("Info"));
    info->setObjectName(QStringLiteral("InfoMenu"));
    item(info, "InfoInfo", QStringLiteral("Info"))->setMenuRole(QAction::NoRole);
    return bar;
}

} // namespace

QMenuBar* MenuBar1(QWidget* parent)
{
    return build(parent, "MenuBar1", {"&Einstellungen", "Konfiguration"});
}

QMenuBar* MenuBar2(QWidget* parent)
{
    return build(parent, "MenuBar2", {"&Settings", "Configuration"});
}

} // namespace zelpho
