// `zelpho --search-provider`: a module of its own, so that neither a request
// nor the program loads QtDBus or the directory's sources for it, and this
// loads no window code (Qt Core, QtDBus and the directory only).
#include "client/desktop/searchservice.h"
#include "shared/settingsfolder.h"

#include <QByteArray>
#include <QString>

// `programFolder` and `program` (this program's file, started as the
// client when none runs) in UTF-8. Needs a QCoreApplication.
extern "C" __attribute__((visibility("default"))) int
zelpho_search_provider(const char* programFolder, const char* program)
{
    return zelpho::desktop::runSearchProvider(
        zelpho::SettingsFolders::forCurrentUser(QString::fromUtf8(programFolder)),
        QByteArray(program));
}
