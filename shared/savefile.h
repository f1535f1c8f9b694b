#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace zelpho {

// The mode of a file that is made anew: the system's default (0666 less the
// umask), owner-only (0600) or readable by all (0644).
enum class FileAccess { Default, OwnerOnly, ReadableByAll };

// Replaces the file at `path` with `bytes` in one step: either the new content
// is complete on disk or the old file is left as it was. A file that exists
// keeps its mode (whoever made it readable to others meant it); `access`
// decides the mode of a new one. On failure, returns false and puts a reason
// that names the file into `error`. `beforeWrite`, when given, sees the open
// temporary file (its descriptor) just before the first byte goes into it.
bool saveFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access,
                        QString* error, const std::function<void(int)>& beforeWrite = {});

} // namespace zelpho
