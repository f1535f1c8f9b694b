#pragma once

#include <QByteArray>
#include <QString>

namespace zelpho {

enum class FileAccess { Default, OwnerOnly };

// Replaces the file at `path` with `bytes` in one step: either the new content
// is complete on disk or the old file is left as it was. On failure, returns
// false and puts a reason that names the file into `error`.
bool saveFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access,
                        QString* error);

} // namespace zelpho
