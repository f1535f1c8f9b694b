#include "installer/installcontext.h"
#include "installer/window1.h"
#include "shared/coredumps.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[])
{
    zelpho::disableCoreDumps();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelpho Installer"));

    zelpho::installer::Window1 window(zelpho::installer::InstallContext::forProgram(
        QCoreApplication::applicationDirPath(), QDir::homePath()));
    window.show();
    return app.exec();
}
