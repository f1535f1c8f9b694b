#include "shared/platform.h"

namespace zelpho::platform {

QStringList defaultsToolPath(const QString& programDir)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(programDir);
    return {};
#else
    return {programDir};
#endif
}

} // namespace zelpho::platform
