#pragma once

#include "client/directory/directory.h"

#include <memory>

// Sources whose libraries a client without them should not carry (the office
// directory with OpenLDAP, SASL and a TLS stack; address-book servers) live in
// modules of their own, loaded when the configuration first names them. A
// module exports one entry, `extern "C" Source* entry(const void* config)`,
// that makes the source from its part of the configuration (the type both
// sides name, e.g. LdapConfig); the caller owns the source. The module stays
// loaded for the life of the process, since its sources' code lives in it.
// A new kind of source is a new module and one line in addConfiguredSources.
namespace zelpho::directory {

// Loads `module` (a file name; see loadModuleBesideCode) and makes a source
// through its `entry`. Where the
// module cannot be loaded, the source answers every search with why, so the
// user sees it beside the other sources' answers.
std::unique_ptr<Source> sourceFromModule(const char* module, const char* entry, const void* config);

template <typename Config>
std::unique_ptr<Source> sourceFromModule(const char* module, const char* entry,
                                         const Config& config)
{
    return sourceFromModule(module, entry, static_cast<const void*>(&config));
}

} // namespace zelpho::directory
