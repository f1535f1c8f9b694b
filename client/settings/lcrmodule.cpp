#include "client/settings/lcrmodule.h"

#include "client/remote/modules.h"
#include "client/settings/settingsdb.h"

#include <QDir>
#include <QFileInfo>

namespace zelpho {

LcrSource readLcrThroughModule(const QString& appDir)
{
    // No file, no database: what the read itself would say, without SQLite.
    if (!QFileInfo::exists(QDir(appDir).filePath(kDatabaseFileName)))
        return {};
    using Entry = void (*)(const QString*, LcrSource*);
    QString error;
    const auto read =
        reinterpret_cast<Entry>(moduleSymbol(ZELPHO_SETTINGSDB_MODULE, "zelpho_read_lcr", &error));
    LcrSource source;
    if (!read) {
        source.status = LcrSource::Status::Failed;
        source.error = QStringLiteral("%1 cannot be read: the module %2 cannot be loaded (%3)")
                           .arg(kDatabaseFileName, QStringLiteral(ZELPHO_SETTINGSDB_MODULE), error);
        return source;
    }
    read(&appDir, &source);
    return source;
}

} // namespace zelpho
