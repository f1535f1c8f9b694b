#pragma once

#include "client/dialling/dialrules.h"

#include <QString>

// The settings database's dial-time read for the client, through a module of
// its own (libzelpho-settingsdb.so, with SQLite): most installations have no
// database file, and their client never loads SQLite. Where the file is
// there, the first dial loads the module.
namespace zelpho {

// As readLcrFromDatabase (settingsdb.h). Where the module cannot be loaded
// the read fails with why, and the settings' own table is used.
LcrSource readLcrThroughModule(const QString& appDir);

} // namespace zelpho
