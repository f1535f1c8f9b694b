#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace zelpho {

enum class FileAccess { Default, OwnerOnly };

// Replaces the file at `path` with `bytes` in one step: either the new content
// is complete on disk or the old file is left as it was. On failure, returns
// false and puts a reason that names the file into `error`. `beforeWrite`, when
// given, sees the open temporary file (its descriptor) just before the first
// byte goes into it.
bool saveFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access,
                        QString* error, const std::function<void(int)>& beforeWrite = {});

} // namespace zelpho
