#include "client/directory/carddavoptions.h"

#include "client/directory/carddavstore.h"

#include <QDir>

#include <atomic>

namespace zelpho::directory::carddav {
namespace {

std::atomic<long long> g_syncWaitMs{0};

} // namespace

SourceOptions sourceOptions(const std::vector<CardDavConfig>& servers)
{
    SourceOptions options;
    options.servers = servers;
    options.cacheFolder = cacheFolder(qEnvironmentVariable("XDG_CACHE_HOME"), QDir::homePath());
    options.syncWait = std::chrono::milliseconds(g_syncWaitMs.load());
    return options;
}

void setSyncBeforeAnswering(std::chrono::milliseconds wait)
{
    g_syncWaitMs = wait.count();
}

} // namespace zelpho::directory::carddav
