#include "client/ui/app.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelpho"));
    zelpho::App app(QCoreApplication::applicationDirPath());
    app.open();
    return QApplication::exec();
}
