// The desktop's address books as a module of their own: libebook, GIO and the
// rest of Evolution Data Server's client side are loaded only where the
// session runs its registry and ZelphoDirectory.conf leaves it on (see
// sourcemodule.h and edsprobe.h).
#include "client/directory/directoryconfig.h"
#include "client/directory/edssource.h"

extern "C" __attribute__((visibility("default"))) zelpho::directory::Source*
zelpho_eds_source(const void* config)
{
    // Nothing of the configuration is needed beyond that it is on.
    static_cast<void>(static_cast<const zelpho::directory::DirectoryConfig*>(config));
    return new zelpho::directory::EdsSource();
}
