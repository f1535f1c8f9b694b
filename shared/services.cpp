#include "shared/services.h"

#include "shared/shortcuts.h"

namespace zelpho {

// Every installer order appears once, so no slot of the ordered list stays empty.
static_assert([] {
    for (const Service* s : servicesInInstallerOrder())
        if (s == nullptr)
            return false;
    return true;
}());

QString serviceIdentifier(const Service& service)
{
    return serviceIdentifier(QLatin1String(service.bundle));
}

QString bundleFolderName(const Service& service)
{
    return QLatin1String(service.bundle) + QStringLiteral(".workflow");
}

} // namespace zelpho
