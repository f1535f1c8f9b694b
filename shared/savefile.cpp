#include "shared/savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zelpho {

bool saveFileAtomically(const QString& path, const QByteArray& bytes, FileAccess access,
                        QString* error, const std::function<void(int)>& beforeWrite)
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    };

    constexpr QFileDevice::Permissions kOwnerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    constexpr QFileDevice::Permissions kReadableByAll =
        kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The temporary file takes over the mode of a file that exists; a new
    // one gets what `access` asks for, before any secret is written into it.
    const bool isNew = !QFileInfo::exists(path);
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (isNew && access == FileAccess::OwnerOnly)
        file.setPermissions(kOwnerOnly);
    else if (isNew && access == FileAccess::ReadableByAll)
        file.setPermissions(kReadableByAll);
    if (beforeWrite)
        beforeWrite(file.handle());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    if (isNew && access == FileAccess::OwnerOnly && !QFile::setPermissions(path, kOwnerOnly))
        return fail(QStringLiteral("could not make the file private to its owner"));
    return true;
}

} // namespace zelpho
