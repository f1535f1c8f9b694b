#pragma once

#include "client/directory/directoryconfig.h"

#include <QString>

#include <chrono>
#include <vector>

// What the CardDAV source is made from, handed to its module (see
// sourcemodule.h): the servers of ZelphoDirectory.conf, where the local copy
// lives and how searches wait for the servers. Qt Core only: the code that
// loads the module needs no network library.
namespace zelpho::directory::carddav {

struct SourceOptions
{
    std::vector<CardDavConfig> servers; // [CardDAV], [CardDAV 2], ... in order
    QString cacheFolder;                // $XDG_CACHE_HOME/Zelpho (cacheFolder())
    // 0: a search answers at once from the copy and the sync runs beside it
    // (the window). Else a search that starts a sync waits for it at most this
    // long, then answers from the copy as it is (`zelpho --find`).
    std::chrono::milliseconds syncWait{0};
    // The least time between the starts of two syncs.
    std::chrono::milliseconds syncInterval{60000};
    // With syncWait 0, how long a search waits for a sync while the copy
    // holds nothing yet (a server just configured): the directory's time
    // limit for a search.
    std::chrono::milliseconds firstSyncWait{2000};
    // A refused login said in German, else English.
    bool german = false;
};

// The options for `servers`: the user's cache folder from the environment,
// and how long a search waits for the sync it starts (`syncWait`).
SourceOptions sourceOptions(const std::vector<CardDavConfig>& servers,
                            std::chrono::milliseconds syncWait, bool german = false);

} // namespace zelpho::directory::carddav
