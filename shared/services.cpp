#include "shared/services.h"

#include "shared/shortcuts.h"

namespace zelpho {

// Every installer order appears once, so no slot of the ordered list stays
// empty. (Checked on the numbers: a sanitizer build cannot compare addresses
// at compile time.)
static_assert([] {
    std::array<int, kServices.size()> seen{};
    for (const Service& s : kServices) {
        if (s.installerOrder < 0 || s.installerOrder >= int(kServices.size()))
            return false;
        ++seen[std::size_t(s.installerOrder)];
    }
    for (int count : seen)
        if (count != 1)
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
