#pragma once

#include <QString>

namespace zelpho::installer {

// Copies the file or folder `source` (with everything inside it) into
// `destinationFolder` under its own name, replacing whatever had that name.
// The copy is built in a hidden sibling and renamed into place, so the
// destination holds either the complete new copy or what it held before.
// Only folders and regular files are copied: symbolic links (and pipes,
// sockets, devices) are skipped, so the copy never reaches outside the source
// and never writes outside the destination folder. Returns whether the copy
// is in place; the installation does not look at it.
bool CopyFileOrFolder(const QString& source, const QString& destinationFolder);

} // namespace zelpho::installer
