#include "shared/savefile.h"

#include <QFile>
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

    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (access == FileAccess::OwnerOnly) {
        // Restrict the temporary file before any secret is written into it;
        // the rename keeps these permissions.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (beforeWrite)
        beforeWrite(file.handle());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    if (access == FileAccess::OwnerOnly &&
        !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(QStringLiteral("could not make the file private to its owner"));
    return true;
}

} // namespace zelpho
