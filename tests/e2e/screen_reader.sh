#!/bin/sh
# The windows as a screen reader meets them: a private session bus with the
# accessibility bus and its registry (at-spi2-core), the client and the
# installer with accessibility on, on a virtual X display, against orbel-sim
# on 127.0.0.1; screen_reader.py reads them through AT-SPI.
#
#   screen_reader.sh BIN
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher
for need in "$launcher" /usr/libexec/at-spi2-registryd; do
    [ -x "$need" ] || { echo "skipped: $need is not installed"; exit 77; }
done
command -v dbus-daemon >/dev/null || { echo "skipped: dbus-daemon is not installed"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
    { echo "skipped: python3-pyatspi is not installed"; exit 77; }
. "$here/../on_xvfb.sh"
. "$here/client_on_sim.sh"

start_sim || exit 1

# A session bus of our own; the accessibility bus is started on it, so
# nothing of the user's desktop or of another test is seen or disturbed.
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
extra_pids="$extra_pids $!"
for _ in $(seq 50); do
    [ -s "$work/bus" ] && break
    sleep 0.1
done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] || { echo "FAIL the session bus did not start"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS
"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
launcher_pid=$!
# The launcher's own bus and the registry it starts are its children: they
# go before the launcher and the session bus (cleanup kills "$work/pids").
stop_launcher() {
    for child in $(pgrep -P "$launcher_pid" 2>/dev/null); do
        pgrep -P "$child" 2>/dev/null >>"$work/pids"
        echo "$child" >>"$work/pids"
    done
}
extra_pids="$launcher_pid $extra_pids"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0 LANG=C.UTF-8
/usr/bin/python3 "$here/screen_reader.py" "$bin" "$work" "$port" "$work/sim.out"
failed=$?
stop_launcher
if [ "$failed" != 0 ]; then
    for log in "$work"/client-*.log "$work/launcher.log"; do
        [ -f "$log" ] && { echo "--- $log"; cat "$log"; }
    done
fi
exit $failed
