#include "client/ui/app.h"
#include "client/ui/style.h"
#include "shared/coredumps.h"
#include "shared/platform.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    zelpho::disableCoreDumps();
    zelpho::platform::chooseQtPlatform(); // before Qt picks its platform
    QApplication application(argc, argv);
    QApplication::setStyle(new zelpho::ClientStyle); // owned by the application
    QApplication::setApplicationName(QStringLiteral("Zelpho"));
    zelpho::App app(
        zelpho::SettingsFolders::forCurrentUser(QCoreApplication::applicationDirPath()));
    app.open();
    return QApplication::exec();
}
