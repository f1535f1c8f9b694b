// The client with its window, loaded by the `zelpho` program only when it is
// to run one: a request for a running client never loads the widget stack.
#include "client/remote/requestserver.h"
#include "client/ui/app.h"
#include "client/ui/remotecontrol.h"
#include "client/ui/style.h"
#include "client/ui/window1.h"
#include "shared/platform.h"
#include "shared/settingsfolder.h"
#include "shared/widgets/messagebox.h"

#include <QApplication>

#include <algorithm>
#include <cstring>
#include <memory>

// `channelError`: why no channel for other programs could be opened, when
// listenFd is -1.
extern "C" __attribute__((visibility("default"))) int
zelpho_run_client(int argc, char* argv[], int listenFd, const char* channelError)
{
    zelpho::platform::chooseQtPlatform(); // before Qt picks its platform
    QApplication application(argc, argv);
    QApplication::setStyle(new zelpho::ClientStyle); // owned by the application
    QApplication::setApplicationName(QStringLiteral("Zelpho"));
    zelpho::App app(
        zelpho::SettingsFolders::forCurrentUser(QCoreApplication::applicationDirPath()));
    // `zelpho --hidden` (the program let it through only on its own).
    app.open(std::any_of(argv + 1, argv + argc,
                         [](const char* arg) { return std::strcmp(arg, "--hidden") == 0; }));
    // Requests that came while the window was being made have waited in the
    // socket's queue; they are taken now.
    std::unique_ptr<zelpho::remote::RequestServer> server;
    if (listenFd >= 0) {
        server = std::make_unique<zelpho::remote::RequestServer>(
            listenFd, [&app](const zelpho::remote::Request& request) {
                return zelpho::performRequest(app.window(), request,
                                              zelpho::PressRepeatFilter::Clock::now());
            });
        server->start();
    } else if (channelError && *channelError) {
        // Links, the command line and the services would fail without a word
        // from the window that runs.
        const QString why = QString::fromUtf8(channelError);
        showMessage(&app.window(),
                    app.german() ? QStringLiteral("Andere Programme (Links, Befehlszeile, Dienste) "
                                                  "erreichen Zelpho nicht: %1")
                                       .arg(why)
                                 : QStringLiteral("Other programs (links, the command line, "
                                                  "services) cannot reach Zelpho: %1")
                                       .arg(why));
    }
    return QApplication::exec();
}
