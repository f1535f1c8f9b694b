#!/bin/sh
# End to end on a virtual X display: the service bundles put their commands on
# the clipboard, the running client picks them up and the local Orbel server
# receives the lines.
# Usage: service_to_server.sh <folder with zelpho, orbel-sim, zelpho-settings and the bundles>
# Exits 77 (skipped) when xvfb-run or xclip is not installed.
set -u
bin=$1
. "$(dirname "$0")/../on_xvfb.sh"
work=$(mktemp -d)
sim_pid=
client_pid=
cleanup() {
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$bin/orbel-sim" --port 0 --far-end-delay 100 --log "$work/sim.log" >"$work/sim.out" 2>&1 &
sim_pid=$!
port=
for _ in $(seq 50); do
    port=$(sed -n '1s/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
    [ -n "$port" ] && break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "FAIL orbel-sim did not start"
    exit 1
fi

# The client runs from a folder of its own, with settings that point at the sim:
# user demo, line 201, configured-user login, no dialling rules.
mkdir "$work/app"
cp "$bin/zelpho" "$work/app/"
if ! "$bin/zelpho-settings" write "$work/app/ZelphoConfig.txt" --installer-defaults Deutsch \
    pub_User=demo pub_Port="$port" pub_Orbel1=127.0.0.1 pub_OrbelLine=201 pub_OSXuser=Nein \
    pub_AKZ=; then
    echo "FAIL the settings file could not be written"
    exit 1
fi
"$work/app/zelpho" >"$work/client.out" 2>&1 &
client_pid=$!

failed=0
# Waits up to ten seconds for the sim to log a line matching the pattern.
expect() { # what pattern
    for _ in $(seq 100); do
        if grep -q "$2" "$work/sim.out"; then
            echo "ok   $1"
            return
        fi
        sleep 0.1
    done
    echo "FAIL $1: the server never got it"
    failed=1
}

printf '%s' '030 1234-56' | xclip -in -selection primary >/dev/null 2>&1
"$bin/ZelphoWaehlen.workflow/Contents/bin/ZelphoWaehlen"
expect "dial the selection" 'make call  user "demo".*line "201"  number "030123456"'

"$bin/ZelphoAbheben.workflow/Contents/bin/ZelphoAbheben"
expect "answer" 'answer  user "demo"'

"$bin/ZelphoTrennen.workflow/Contents/bin/ZelphoTrennen"
expect "hang up" 'drop  user "demo".*line "201"'

# The dial button is usable again a second after the first dial.
sleep 1.2
printf '%s' '+49 (89) 777' | xclip -in -selection clipboard >/dev/null 2>&1
"$bin/ZelphoClipboard.workflow/Contents/bin/ZelphoClipboard"
expect "dial the clipboard" 'make call .*number "+4989777"'

if ! kill -0 "$client_pid" 2>/dev/null; then
    echo "FAIL the client is gone"
    cat "$work/client.out"
    failed=1
fi
[ "$failed" = 0 ] || cat "$work/sim.out"
exit $failed
