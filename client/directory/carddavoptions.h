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
};

// The options for `servers` in this process: the user's cache folder from the
// environment, and the wait set by setSyncBeforeAnswering().
SourceOptions sourceOptions(const std::vector<CardDavConfig>& servers);

// For a process that answers once and ends (`zelpho --find`): the CardDAV
// sources it makes afterwards sync before they answer, waiting at most `wait`.
void setSyncBeforeAnswering(std::chrono::milliseconds wait);

} // namespace zelpho::directory::carddav
