// The office directory's source as a module of its own: OpenLDAP, SASL and the
// TLS stack are loaded only by a client whose ZelphoDirectory.conf names an
// LDAP server (see sourcemodule.h).
#include "client/directory/ldapsource.h"

extern "C" __attribute__((visibility("default"))) zelpho::directory::Source*
zelpho_ldap_source(const void* config)
{
    return new zelpho::directory::LdapSource(
        *static_cast<const zelpho::directory::LdapConfig*>(config));
}
