/*
 * Builds the options a CardDAV source is made from: the given servers, wait and language, and a
 * cache folder taken from XDG_CACHE_HOME or the home folder. The sync interval and first-sync wait
 * keep their defaults.
 */
#include "client/directory/carddavoptions.h"

#include "client/directory/carddavstore.h"

#include <QDir>

namespace zelpho::directory::carddav {

SourceOptions sourceOptions(const std::vector<CardDavConfig>& servers,
                            std::chrono::milliseconds syncWait, bool german)
{
    SourceOptions options;
    options.servers = servers;
    options.cacheFolder = cacheFolder(qEnvironmentVariable("XDG_CACHE_HOME"), QDir::homePath());
    options.syncWait = syncWait;
    options.german = german;
    return options;
}

} // namespace zelpho::directory::carddav
