// The settings database's read with SQLite, as a module the client loads only
// when a database file is there (see lcrmodule.h).
#include "client/settings/settingsdb.h"

extern "C" __attribute__((visibility("default"))) void zelpho_read_lcr(const QString* appDir,
                                                                       zelpho::LcrSource* source)
{
    *source = zelpho::readLcrFromDatabase(*appDir);
}
