#pragma once

#include <QString>

// The client's parts that bring libraries of their own (the office
// directory's OpenLDAP, GNOME's GIO, the desktop portal) are modules loaded
// when a feature is first used, never at start.
namespace zelpho {

// Loads the module `name` (a file name) from the folder of the code that
// asks: the client's or --find's module (an installation's modules/, the
// app bundle, the build's output folder) or a test program; else from the
// build's output folder. Loaded lazily and locally, by full path (a
// sanitizer's interceptor of dlopen hides the program's own library path
// from the loader), and kept for the life of the process. Null with the
// loader's reason in `error`.
void* loadModuleBesideCode(const char* name, QString* error);

// The entry `symbol` of a module loaded so, or null with why.
void* moduleSymbol(const char* name, const char* symbol, QString* error);

} // namespace zelpho
