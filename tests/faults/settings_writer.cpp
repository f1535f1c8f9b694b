// Writes the settings file over and over, alternating two different full
// settings, until it is killed. Prints "ready" once the first write is done.
#include "shared/settingsfile.h"

#include <cstdio>

using namespace zelpho;

Settings variant(int which)
{
    Settings s;
    InitConfigData(s);
    s.pub_User = which ? QStringLiteral("benutzer2") : QStringLiteral("benutzer1");
    s.pub_password = QString(which ? 40 : 3, u'p');
    s.pub_LCRtabelle = QString(which ? 20000 : 10, which ? u'1' : u'2');
    return s;
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (long i = 0;; ++i) {
        QString error;
        if (!writeConfigFile(variant(static_cast<int>(i % 2)), dir, {50, 70}, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        if (i == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
