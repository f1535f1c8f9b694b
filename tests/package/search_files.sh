#!/bin/sh
# The desktop's search files of the package (`cmake --install --component
# desktop`, as cpack installs them) checked against what GNOME Shell 43 and
# KRunner read, with the provider started from the installed activation file
# on a session bus of the check's own (search_files.py says how).
# Usage: search_files.sh <build folder> <bin folder> <fixtures>
# Exits 77 (skipped) when dbus-daemon or Python's GObject bindings are missing.
set -u
build=$1
bin=$2
fixtures=$3
python=/usr/bin/python3
[ -x "$python" ] || python=python3
if ! command -v dbus-daemon >/dev/null 2>&1 ||
    ! "$python" -c 'import gi; gi.require_version("Gio", "2.0")' >/dev/null 2>&1; then
    echo "skipped: dbus-daemon or python3-gi is not installed"
    exit 77
fi
work=$(mktemp -d)
bus_pid=
cleanup() {
    for pid in $(cat "$work/pids" 2>/dev/null) $bus_pid; do
        kill "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
prefix="$work/prefix"
if ! cmake --install "$build" --component desktop --prefix "$prefix" >"$work/install.log" 2>&1; then
    echo "FAIL cmake --install --component desktop:"
    cat "$work/install.log"
    exit 1
fi
# The program where the package puts it, with a book beside it.
mkdir -p "$prefix/lib/zelpho" "$work/home" "$work/run"
chmod 700 "$work/run"
cp "$bin/zelpho" "$prefix/lib/zelpho/"
cp "$fixtures/thunderbird.vcf" "$prefix/lib/zelpho/"
printf '[vCard]\nFiles=thunderbird.vcf\n[EDS]\nEnabled=false\n' >"$prefix/lib/zelpho/ZelphoDirectory.conf"
# The installed commands on the PATH, as /usr/bin is (GLib takes a desktop
# file only when its command is there).
export PATH="$prefix/bin:$PATH"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_DIRS="$prefix/share"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
unset DISPLAY WAYLAND_DISPLAY

cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$work</listen>
  <servicedir>$prefix/share/dbus-1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
: >"$work/bus.address"
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/bus.address" \
    >"$work/bus.out" 2>&1 &
bus_pid=$!
for _ in $(seq 100); do
    grep -q unix: "$work/bus.address" && break
    sleep 0.1
done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] || { echo "FAIL no private bus"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS
# The first call starts the provider through the installed file; its book is
# read by the second.
timeout 20 gdbus call --session --dest org.zelpho.Zelpho.SearchProvider \
    --object-path /org/zelpho/Zelpho/SearchProvider \
    --method org.gnome.Shell.SearchProvider2.GetInitialResultSet "['anna']" >"$work/first" 2>&1 ||
    { echo "FAIL the installed activation file did not start the provider:"; cat "$work/first" "$work/bus.out"; exit 1; }
timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.zelpho.Zelpho.SearchProvider |
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p' >"$work/pids"
timeout 60 "$python" "$(dirname "$0")/search_files.py" "$prefix"
