#!/usr/bin/python3
"""Presses keys in a GNOME Shell session through mutter's remote-desktop
virtual keyboard. Mutter ends a remote-desktop session when the D-Bus
connection that made it closes, so this stays running and takes one command
per line on stdin, answering "done" (or "error ...") on stdout for each:

    key Control_L Super_L w     press the keys in turn, let go in reverse
    down Control_L Super_L w    press them
    up w Super_L Control_L      let go of them
    quit

Keys are X keysym names (Control_L, Super_L, w, ...)."""
import sys

import dbus

# The keysyms the tests use; letters and digits are their ASCII codes.
KEYSYMS = {
    "Control_L": 0xFFE3,
    "Super_L": 0xFFEB,
    "Shift_L": 0xFFE1,
    "Alt_L": 0xFFE9,
    "space": 0x20,
    "Return": 0xFF0D,
    "Tab": 0xFF09,
}


def keysym(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1 and name.isalnum():
        return ord(name.lower())
    raise ValueError("unknown key " + name)


def main():
    bus = dbus.SessionBus()
    service = "org.gnome.Mutter.RemoteDesktop"
    desktop = bus.get_object(service, "/org/gnome/Mutter/RemoteDesktop")
    path = desktop.CreateSession(dbus_interface=service)
    session = dbus.Interface(bus.get_object(service, path), service + ".Session")
    session.Start()
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == "quit":
                break
            keys = [keysym(w) for w in words[1:]]
            if words[0] in ("key", "down"):
                for k in keys:
                    session.NotifyKeyboardKeysym(dbus.UInt32(k), True)
            if words[0] == "key":
                keys.reverse()
            if words[0] in ("key", "up"):
                for k in keys:
                    session.NotifyKeyboardKeysym(dbus.UInt32(k), False)
            print("done", flush=True)
        except (ValueError, dbus.DBusException) as e:
            print("error", str(e).replace("\n", " "), flush=True)
    session.Stop()


if __name__ == "__main__":
    main()
