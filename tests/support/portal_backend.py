#!/usr/bin/python3
"""A desktop's side of the GlobalShortcuts portal, for tests.

Serves org.freedesktop.impl.portal.GlobalShortcuts on the session bus under
the name given, as a desktop's portal backend does: the real
xdg-desktop-portal frontend hands it the sessions and binds of its clients.
Every call is appended to LOG as one JSON object per line. The test drives it
on the object /org/zelpho/test/Backend, interface org.zelpho.test.Backend:

  Activate(s id, u times)   Activated `times` times for the newest session
                            (a held key that the desktop repeats)
  Deactivate(s id)          Deactivated: the key was released
  Press(s id) -> t          Activate once, then Deactivate; returns when the
                            press left (CLOCK_MONOTONIC, ns)
  RefuseSessions(b refuse)  answer CreateSession with 2 (as a desktop that
                            wants an app id the caller does not have)

Usage: portal_backend.py BUS_NAME LOG
"""

import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
CONTROL = "org.zelpho.test.Backend"


def plain(value):
    """D-Bus values as JSON ones."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, str)):
        return str(value)
    if isinstance(value, (int, float)):
        return value
    return str(value)


class Session(dbus.service.Object):
    def __init__(self, bus, path, backend):
        super().__init__(bus, path)
        self.path = path
        self.backend = backend

    @dbus.service.method("org.freedesktop.impl.portal.Session", in_signature="", out_signature="")
    def Close(self):
        self.backend.record({"call": "CloseSession", "session": self.path})
        self.backend.sessions.pop(self.path, None)
        self.remove_from_connection()


class Backend(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.log = log
        self.sessions = {}  # path -> {"shortcuts": [...]}
        self.newest = None
        self.refuse_sessions = False

    def record(self, entry):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.record({"call": "CreateSession", "session": str(session_handle),
                     "app_id": str(app_id)})
        if self.refuse_sessions:
            return (dbus.UInt32(2), dbus.Dictionary({}, signature="sv"))
        self.sessions[str(session_handle)] = {
            "object": Session(self.bus, session_handle, self), "shortcuts": []}
        self.newest = str(session_handle)
        return (dbus.UInt32(0), dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(IMPL, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        bound = [{"id": str(sid), **plain(props)} for sid, props in shortcuts]
        self.record({"call": "BindShortcuts", "session": str(session_handle),
                     "shortcuts": bound})
        session = self.sessions.get(str(session_handle))
        if session is None:
            return (dbus.UInt32(2), dbus.Dictionary({}, signature="sv"))
        session["shortcuts"] = bound
        return (dbus.UInt32(0), dbus.Dictionary({"shortcuts": self.described(bound)},
                                                signature="sv"))

    @dbus.service.method(IMPL, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        session = self.sessions.get(str(session_handle), {"shortcuts": []})
        return (dbus.UInt32(0), dbus.Dictionary(
            {"shortcuts": self.described(session["shortcuts"])}, signature="sv"))

    @staticmethod
    def described(bound):
        # What a desktop reports: each shortcut with the keys it gave it.
        return dbus.Array([
            dbus.Struct((s["id"], dbus.Dictionary({
                "description": s.get("description", ""),
                "trigger_description": s.get("preferred_trigger", ""),
            }, signature="sv"))) for s in bound], signature="(sa{sv})")

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    def emit(self, signal, shortcut_id):
        if self.newest is None:
            raise dbus.exceptions.DBusException("no session")
        signal(dbus.ObjectPath(self.newest), shortcut_id,
               dbus.UInt64(int(time.monotonic() * 1000)), dbus.Dictionary({}, signature="sv"))


class Control(dbus.service.Object):
    def __init__(self, bus, backend):
        super().__init__(bus, "/org/zelpho/test/Backend")
        self.backend = backend

    @dbus.service.method(CONTROL, in_signature="su", out_signature="")
    def Activate(self, shortcut_id, times):
        for _ in range(max(1, int(times))):
            self.backend.emit(self.backend.Activated, shortcut_id)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Deactivate(self, shortcut_id):
        self.backend.emit(self.backend.Deactivated, shortcut_id)

    @dbus.service.method(CONTROL, in_signature="s", out_signature="t")
    def Press(self, shortcut_id):
        # When the press left, on the monotonic clock (ns), for benchmarks.
        pressed = time.monotonic_ns()
        self.backend.emit(self.backend.Activated, shortcut_id)
        self.backend.emit(self.backend.Deactivated, shortcut_id)
        return dbus.UInt64(pressed)

    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def RefuseSessions(self, refuse):
        self.backend.refuse_sessions = bool(refuse)


def main():
    name, log = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = Backend(bus, log)
    Control(bus, backend)
    # Owned last: whoever waits for the name finds everything in place.
    keep = dbus.service.BusName(name, bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del keep


if __name__ == "__main__":
    main()
