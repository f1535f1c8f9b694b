// The client with its window, loaded by the `zelpho` program only when it is
// to run one: a request for a running client never loads the widget stack.
#include "client/remote/requestserver.h"
#include "client/ui/app.h"
#include "client/ui/remotecontrol.h"
#include "client/ui/style.h"
#include "shared/platform.h"
#include "shared/settingsfolder.h"

#include <QApplication>

#include <memory>

extern "C" __attribute__((visibility("default"))) int zelpho_run_client(int argc, char* argv[],
                                                                        int listenFd)
{
    zelpho::platform::chooseQtPlatform(); // before Qt picks its platform
    QApplication application(argc, argv);
    QApplication::setStyle(new zelpho::ClientStyle); // owned by the application
    QApplication::setApplicationName(QStringLiteral("Zelpho"));
    zelpho::App app(
        zelpho::SettingsFolders::forCurrentUser(QCoreApplication::applicationDirPath()));
    app.open();
    // Requests that came while the window was being made have waited in the
    // socket's queue; they are taken now.
    std::unique_ptr<zelpho::remote::RequestServer> server;
    if (listenFd >= 0) {
        server = std::make_unique<zelpho::remote::RequestServer>(
            listenFd, [&app](const zelpho::remote::Request& request) {
                return zelpho::performRequest(app.window(), request);
            });
        server->start();
    }
    return QApplication::exec();
}
