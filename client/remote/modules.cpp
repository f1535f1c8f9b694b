#include "client/remote/modules.h"

#include <QByteArray>

#include <dlfcn.h>

namespace zelpho {
namespace {

// The folder of the object file that holds this code, with its slash.
QByteArray ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ownFolder), &info) == 0 || !info.dli_fname)
        return {};
    const QByteArray path(info.dli_fname);
    return path.left(path.lastIndexOf('/') + 1);
}

QString loaderError()
{
    const char* why = dlerror();
    return why ? QString::fromLocal8Bit(why) : QStringLiteral("not found");
}

} // namespace

void* loadModuleBesideCode(const char* name, QString* error)
{
    // The first folder's reason is the telling one: a module there that does
    // not load says more than its absence from the build's folder.
    QString first;
    for (const QByteArray& folder : {ownFolder(), QByteArray(ZELPHO_BUILD_MODULE_DIR "/")}) {
        if (folder.isEmpty())
            continue;
        if (void* module = dlopen(folder + name, RTLD_LAZY | RTLD_LOCAL))
            return module;
        if (first.isEmpty())
            first = loaderError();
    }
    if (error)
        *error = first.isEmpty() ? QStringLiteral("not found") : first;
    return nullptr;
}

void* moduleSymbol(const char* name, const char* symbol, QString* error)
{
    void* module = loadModuleBesideCode(name, error);
    if (!module)
        return nullptr;
    void* entry = dlsym(module, symbol);
    if (!entry && error)
        *error = loaderError();
    return entry;
}

} // namespace zelpho
