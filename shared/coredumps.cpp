#include "shared/coredumps.h"

#include <QtGlobal>

#include <sys/resource.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace zelpho {

void disableCoreDumps()
{
    const struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

bool allowInspectionBySameUser(bool allow)
{
#ifdef Q_OS_LINUX
    const bool before = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
    ::prctl(PR_SET_DUMPABLE, allow ? 1 : 0, 0, 0, 0);
    return before;
#else
    (void)allow;
    return true;
#endif
}

} // namespace zelpho
