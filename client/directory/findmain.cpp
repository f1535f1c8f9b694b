// `zelpho --find`: a module of its own, so the program that forwards
// requests loads neither the directory's sources nor OpenLDAP's client
// library (with SASL and GnuTLS behind it), and this loads no window code.
#include "client/directory/findcommand.h"
#include "shared/settingsfolder.h"

#include <QString>

#include <cstdio>

// `text` and `programFolder` in UTF-8. Needs a QCoreApplication.
extern "C" __attribute__((visibility("default"))) int zelpho_find(const char* text,
                                                                  const char* programFolder)
{
    return zelpho::directory::runFind(
        QString::fromUtf8(text),
        zelpho::SettingsFolders::forCurrentUser(QString::fromUtf8(programFolder)), stdout, stderr);
}
