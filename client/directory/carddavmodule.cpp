// The CardDAV source as a module of its own: Qt Network and its TLS stack are
// loaded only by a client whose ZelphoDirectory.conf names a CardDAV server
// (see sourcemodule.h).
#include "client/directory/carddavsource.h"

extern "C" __attribute__((visibility("default"))) zelpho::directory::Source*
zelpho_carddav_source(const void* options)
{
    return new zelpho::directory::CardDavSource(
        *static_cast<const zelpho::directory::carddav::SourceOptions*>(options));
}
