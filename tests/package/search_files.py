"""The desktop's search files as GNOME Shell 43 and KRunner read them.

Run by search_files.sh with the installation prefix, the running provider's
bus in DBUS_SESSION_BUS_ADDRESS and XDG_DATA_DIRS pointing at the prefix.
GNOME Shell's part follows the shell's own code: its remoteSearch.js is taken
from the installed gnome-shell (the key file group, the keys it reads, the
interface its proxy expects), the desktop id is looked up as the shell looks
it up, and the provider is called through a proxy with the shell's interface
description, which refuses answers of another type. KRunner's part follows
what KRunner takes from a D-Bus runner's desktop file, and calls the runner
with the interface KRunner uses.
"""
import os
import re
import subprocess
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

prefix = sys.argv[1]
failed = False


def fail(what):
    global failed
    print("FAIL " + what)
    failed = True


def ok(what):
    print("ok   " + what)


def shell_source():
    """remoteSearch.js of the installed GNOME Shell, or None."""
    library = "/usr/lib/gnome-shell/libgnome-shell.so"
    if not os.path.exists(library):
        return None
    try:
        return subprocess.run(
            ["gresource", "extract", library, "/org/gnome/shell/ui/remoteSearch.js"],
            check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None


def call(proxy, method, args):
    return proxy.call_sync(method, args, Gio.DBusCallFlags.NONE, 10000, None).unpack()


# --- GNOME Shell ---------------------------------------------------------
ini = os.path.join(prefix, "share/gnome-shell/search-providers/org.zelpho.Zelpho.search-provider.ini")
source = shell_source()
if source is None:
    print("note GNOME Shell is not installed: its reading is taken as in version 43")
    group = "Shell Search Provider"
    string_keys = ["BusName", "ObjectPath", "DesktopId", "Version"]
    interface_xml = None
else:
    group = re.search(r"KEY_FILE_GROUP = '([^']*)'", source).group(1)
    string_keys = re.findall(r"keyfile\.get_string\(group, '([^']*)'\)", source)
    interface_xml = re.search(r"const SearchProvider2Iface = `(.*?)`;", source, re.S).group(1)
keyfile = GLib.KeyFile()
keyfile.load_from_file(ini, GLib.KeyFileFlags.NONE)
if not keyfile.has_group(group):
    fail(f"{ini} has no [{group}]")
    sys.exit(1)
for key in string_keys:
    try:
        keyfile.get_string(group, key)
        ok(f"search provider: {key} = {keyfile.get_string(group, key)}")
    except GLib.Error:
        fail(f"search provider: GNOME Shell reads {key}, the file lacks it")
bus_name = keyfile.get_string(group, "BusName")
object_path = keyfile.get_string(group, "ObjectPath")
version = keyfile.get_string(group, "Version")
if not version.isdigit() or int(version) < 2:
    fail(f"Version {version}: the shell would speak the first version of the interface")
# As the shell: Gio.DesktopAppInfo.new(DesktopId), shown in menus.
try:
    app = Gio.DesktopAppInfo.new(keyfile.get_string(group, "DesktopId"))
except TypeError:  # the binding's word for a NULL
    app = None
if app is None:
    fail("DesktopId names no installed desktop file")
elif not app.should_show():
    fail("DesktopId's desktop file is hidden: the shell leaves the provider out")
else:
    ok(f"DesktopId is the installed {app.get_filename()}")

if interface_xml is not None:
    info = Gio.DBusNodeInfo.new_for_xml(interface_xml).interfaces[0]
    # The provider's own description must offer each method with the
    # shell's argument types.
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    introspected = bus.call_sync(bus_name, object_path, "org.freedesktop.DBus.Introspectable",
                                 "Introspect", None, GLib.VariantType("(s)"),
                                 Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    ours = Gio.DBusNodeInfo.new_for_xml(introspected).lookup_interface(info.name)
    if ours is None:
        fail(f"{object_path} does not offer {info.name}")
    else:
        for method in info.methods:
            theirs = ours.lookup_method(method.name)
            want = ([a.signature for a in method.in_args], [a.signature for a in method.out_args])
            got = ([a.signature for a in theirs.in_args], [a.signature for a in theirs.out_args]) \
                if theirs else None
            if got != want:
                fail(f"{method.name}: the shell calls {want}, the provider offers {got}")
            else:
                ok(f"{method.name} {want}")
    # Called through the shell's description, which checks every answer's type.
    proxy = Gio.DBusProxy.new_sync(
        bus, Gio.DBusProxyFlags.DO_NOT_LOAD_PROPERTIES
        | Gio.DBusProxyFlags.DO_NOT_AUTO_START_AT_CONSTRUCTION,
        info, bus_name, object_path, info.name, None)
    try:
        ids = call(proxy, "GetInitialResultSet", GLib.Variant("(as)", (["anna"],)))[0]
        metas = call(proxy, "GetResultMetas", GLib.Variant("(as)", (ids,)))[0]
        names = [m["name"] for m in metas]
        if "Anna Müller" in names and all("id" in m and "description" in m for m in metas):
            ok(f"called as the shell calls: {names}")
        else:
            fail(f"called as the shell calls: {metas}")
    except GLib.Error as e:
        fail(f"called as the shell calls: {e.message}")

# --- KRunner -------------------------------------------------------------
runner = os.path.join(prefix, "share/krunner/dbusplugins/org.zelpho.Zelpho.desktop")
entry = GLib.KeyFile()
entry.load_from_file(runner, GLib.KeyFileFlags.NONE)
want = {
    "Type": "Service",
    "X-Plasma-API": "DBus",
    "X-Plasma-DBusRunner-Service": bus_name,
    "X-KDE-PluginInfo-EnabledByDefault": "true",  # else off until the user turns it on
}
for key, value in want.items():
    try:
        got = entry.get_string("Desktop Entry", key)
    except GLib.Error:
        got = None
    if got != value:
        fail(f"runner: {key} is {got!r}, not {value!r}")
    else:
        ok(f"runner: {key}={value}")
for key in ("Name", "X-KDE-PluginInfo-Name", "X-Plasma-DBusRunner-Path"):
    try:
        entry.get_string("Desktop Entry", key)
        ok(f"runner: {key} present")
    except GLib.Error:
        fail(f"runner: {key} missing")
try:
    types = entry.get_string_list("Desktop Entry", "X-KDE-ServiceTypes")
except GLib.Error:
    types = []
if "Plasma/Runner" not in types:
    fail("runner: X-KDE-ServiceTypes lacks Plasma/Runner (Plasma 5 finds runners by it)")
runner_path = entry.get_string("Desktop Entry", "X-Plasma-DBusRunner-Path")
krunner_xml = """<node><interface name="org.kde.krunner1">
<method name="Actions"><arg name="matches" type="a(sss)" direction="out"/></method>
<method name="Run"><arg name="matchId" type="s" direction="in"/>
  <arg name="actionId" type="s" direction="in"/></method>
<method name="Match"><arg name="query" type="s" direction="in"/>
  <arg name="matches" type="a(sssida{sv})" direction="out"/></method>
</interface></node>"""
kinfo = Gio.DBusNodeInfo.new_for_xml(krunner_xml).interfaces[0]
kproxy = Gio.DBusProxy.new_sync(
    Gio.bus_get_sync(Gio.BusType.SESSION, None),
    Gio.DBusProxyFlags.DO_NOT_LOAD_PROPERTIES, kinfo, bus_name, runner_path, kinfo.name, None)
try:
    matches = call(kproxy, "Match", GLib.Variant("(s)", ("anna",)))[0]
    call(kproxy, "Actions", None)
    if any(m[1] == "Anna Müller" and "subtext" in m[5] for m in matches):
        ok("runner: Match at the file's service and path, with subtext")
    else:
        fail(f"runner: Match gave {matches}")
except GLib.Error as e:
    fail(f"runner: {e.message}")

# --- D-Bus activation ------------------------------------------------------
service = os.path.join(prefix, "share/dbus-1/services", bus_name + ".service")
sf = GLib.KeyFile()
try:
    sf.load_from_file(service, GLib.KeyFileFlags.NONE)
    if sf.get_string("D-BUS Service", "Name") != bus_name:
        fail("the activation file's Name is not the provider's bus name")
    words = sf.get_string("D-BUS Service", "Exec").split()
    program = words[0]
    if words[1:] != ["--search-provider"] or program != os.path.join(prefix, "bin/zelpho"):
        fail(f"the activation file runs {words}")
    elif os.readlink(program) != "../lib/zelpho/zelpho":
        fail(f"{program} is not the link to the installed program")
    else:
        ok(f"activation: {' '.join(words)}")
except (GLib.Error, OSError) as e:
    fail(f"the activation file {service}: {e}")

sys.exit(1 if failed else 0)
