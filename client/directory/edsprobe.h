#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// Whether the desktop's address books (Evolution Data Server) can be asked,
// told without loading them: one question to the session bus, whether the
// registry of the address books holds its name. Spoken over the bus's own
// socket with a few bytes of the D-Bus protocol, so that a client without
// the address books loads no D-Bus or GLib library for the question, and
// bounded: no bus, a bus that is gone or one that does not answer within the
// limit all count as "not running", without a word.
namespace zelpho::directory {

// The name the registry of the address books holds while it runs (the
// version in its name changes with the interface: 3.46 and later say 5).
inline constexpr char kEdsRegistryName[] = "org.gnome.evolution.dataserver.Sources5";

// The addresses of the session bus, as D-Bus clients find them:
// DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus where that is there.
// Empty when there is none.
QByteArray sessionBusAddress();

// True when `name` has an owner on the bus at `address` (a D-Bus address
// list: "unix:path=...;unix:abstract=..."; other transports are not used).
// Never waits longer than `limit` in all.
bool busNameHasOwner(const QByteArray& address, const QByteArray& name,
                     std::chrono::milliseconds limit);

// True when the session's registry of address books is running.
inline constexpr std::chrono::milliseconds kEdsProbeLimit{150};
bool edsRunning(std::chrono::milliseconds limit = kEdsProbeLimit);

} // namespace zelpho::directory
