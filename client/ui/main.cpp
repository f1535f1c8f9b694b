#include "client/ui/app.h"
#include "client/ui/style.h"
#include "shared/coredumps.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    zelpho::disableCoreDumps();
    QApplication application(argc, argv);
    QApplication::setStyle(new zelpho::ClientStyle); // owned by the application
    QApplication::setApplicationName(QStringLiteral("Zelpho"));
    zelpho::App app(QCoreApplication::applicationDirPath());
    app.open();
    return QApplication::exec();
}
