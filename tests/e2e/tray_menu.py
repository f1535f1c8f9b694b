#!/usr/bin/python3
"""The tray icons of a StatusNotifierWatcher, and their menus over
com.canonical.dbusmenu, as the desktop's tray host reads and clicks them.

    tray_menu.py items                 the registered items, one a line
    tray_menu.py labels ITEM           the labels of ITEM's menu, one a line
    tray_menu.py click ITEM LABEL      clicks the entry LABEL of ITEM's menu

ITEM is an entry of RegisteredStatusNotifierItems. Exits 1 when the item or the entry is not
there."""
import sys
import time

import dbus

bus = dbus.SessionBus()
WATCHER = "org.kde.StatusNotifierWatcher"


def items():
    watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
    return [str(i) for i in watcher.Get(WATCHER, "RegisteredStatusNotifierItems",
                                        dbus_interface="org.freedesktop.DBus.Properties")]


def split(item):
    """SERVICE and PATH of an entry: "SERVICE/PATH" (KDE's watcher),
    "SERVICE@PATH" (GNOME's AppIndicator extension) or "SERVICE"."""
    at = item.find("@")
    if at >= 0:
        return item[:at], item[at + 1:]
    slash = item.find("/")
    return (item, "/StatusNotifierItem") if slash < 0 else (item[:slash], item[slash:])


def menu(item):
    service, path = split(item)
    sni = bus.get_object(service, path)
    menu_path = sni.Get("org.kde.StatusNotifierItem", "Menu",
                        dbus_interface="org.freedesktop.DBus.Properties")
    return dbus.Interface(bus.get_object(service, menu_path), "com.canonical.dbusmenu")


def entries(dbusmenu):
    """(id, label) of every entry, depth first; the mnemonic markers taken out."""
    _, layout = dbusmenu.GetLayout(0, -1, dbus.Array([], signature="s"))
    found = []

    def walk(node):
        ident, props, children = node
        if "label" in props:
            found.append((int(ident), str(props["label"]).replace("_", "")))
        for child in children:
            walk(child)

    walk(layout)
    return found


command = sys.argv[1]
if command == "items":
    for i in items():
        print(i)
elif command == "labels":
    for _, label in entries(menu(sys.argv[2])):
        print(label)
elif command == "click":
    dbusmenu = menu(sys.argv[2])
    # As a host does: the menu is opened, the entry clicked, the menu closed.
    dbusmenu.AboutToShow(0)
    for ident, label in entries(dbusmenu):
        if label == sys.argv[3]:
            dbusmenu.Event(0, "opened", dbus.String("", variant_level=1), dbus.UInt32(int(time.time())))
            dbusmenu.Event(ident, "clicked", dbus.String("", variant_level=1),
                           dbus.UInt32(int(time.time())))
            try:
                dbusmenu.Event(0, "closed", dbus.String("", variant_level=1),
                               dbus.UInt32(int(time.time())))
            except dbus.exceptions.DBusException:
                pass  # the entry ended the program (Quit)
            sys.exit(0)
    print("no entry %r" % sys.argv[3], file=sys.stderr)
    sys.exit(1)
else:
    sys.exit(2)
