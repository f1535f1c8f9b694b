#pragma once

#include <QString>
#include <QStringList>

// What differs between the product's home system and the others, chosen here
// and nowhere else.
namespace zelpho::platform {

// The folders to put in front of PATH when running a shortcut command: on a
// system without its own `defaults` tool, the program's folder, which holds
// the stand-in that comes with the product.
QStringList defaultsToolPath(const QString& programDir);

} // namespace zelpho::platform
