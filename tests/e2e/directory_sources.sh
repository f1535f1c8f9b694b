#!/bin/sh
# End to end on a virtual X display: the window with the two address-book
# servers a user keeps contacts on, both real and started here: a CardDAV
# server (Radicale on 127.0.0.1, TLS from the test's own authority, a login
# with blanks and quotes in its password) and GNOME's address books (the
# Evolution Data Server on a session bus of the test's own). A name typed with
# real key presses (xdotool) is listed and dialled through the office's rules:
# the line at orbel-sim carries what the rules make of the stored number. A
# contact added in GNOME's address book while the client runs is found at the
# next search. One number kept in both is one line of `zelpho --find`, named,
# with both sources.
# Usage: directory_sources.sh <folder with zelpho, zelpho-settings, orbel-sim, radicale_serve>
# Exits 77 (skipped) when Xvfb, xdotool, Radicale or the Evolution Data Server is missing.
set -u
bin=$1
if ! command -v xdotool >/dev/null 2>&1; then
    echo "skipped: xdotool is not installed"
    exit 77
fi
eds_support="$(dirname "$0")/../support"
. "$eds_support/eds_session.sh"
missing=$(eds_missing)
if [ -n "$missing" ]; then
    echo "skipped: not installed:" $missing
    exit 77
fi
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
failed=0
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
start_sim || exit 1
prepare_client || exit 1
# The office's rules: +49 becomes 0, the own switchboard is 030 1234 with
# extensions starting 5, and outside numbers get the outside-line code 0.
"$bin/zelpho-settings" write "$work/app/ZelphoConfig.txt" --installer-defaults Deutsch \
    pub_User=demo pub_Port="$port" pub_Orbel1=127.0.0.1 pub_OrbelLine=201 pub_OSXuser=Nein \
    pub_AKZ=0 pub_AKZgehend1=0 pub_Ortsvorwahl=030 pub_AnlagenNr=1234 pub_L5=Ja \
    "pub_LCRtabelle=+49=0" || { echo "FAIL settings"; exit 1; }

# GNOME's address books; the client and --find reach them on this bus.
start_eds "$work" || exit 1
eds_contacts one "Emil Gnome" "+49 40 7700 12" WORK || { echo "FAIL EDS contact"; exit 1; }
eds_contacts one "Dora Doppelt" "089 55502" WORK || { echo "FAIL EDS contact"; exit 1; }

# The CardDAV server, serving while this shell holds its input open.
mkdir "$work/dav"
mkfifo "$work/dav.in"
"$bin/radicale_serve" "$work/dav" "Carla Server=+49 30 1234-57" "Dora Doppelt=+49 89 555 02" \
    <"$work/dav.in" >"$work/dav.out" 2>&1 &
echo $! >>"$work/pids"
exec 9>"$work/dav.in"
for _ in $(seq 300); do
    [ -s "$work/dav/url" ] && break
    sleep 0.1
done
[ -s "$work/dav/url" ] || { echo "FAIL Radicale did not start"; cat "$work/dav.out"; exit 1; }
# The password as the file holds a value: in quotes, \" and \\ inside.
password=$(sed 's/[\\"]/\\&/g' "$work/dav/password")
printf '[CardDAV]\nURL=%s\nUser=anna\nPassword="%s"\nCAFile=%s\n' \
    "$(cat "$work/dav/url")" "$password" "$work/dav/ca" >"$work/app/ZelphoDirectory.conf"
# A file with a password is the user's alone (else the client says so first).
chmod 600 "$work/app/ZelphoDirectory.conf"

# Waits up to ten seconds for the list of matches to be on screen.
list_shown() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name '^Treffer$' >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "FAIL the list of matches did not appear"
    failed=1
    return 1
}
# Types NAME, chooses the first match and dials it.
dial_name() { # name
    xdotool key --repeat 30 BackSpace
    xdotool type --delay 40 "$1"
    list_shown
    sleep 0.3
    xdotool key Down Return
    sleep 0.2
    xdotool key Return
}

"$zelpho" >"$work/client.out" 2>&1 &
client_pid=$!
win=$(xdotool search --sync --onlyvisible --name '^Zelpho$' | head -n1)
[ -n "$win" ] || { echo "FAIL no window"; exit 1; }
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.3

# The server's book is fetched with the first search and its names come with it.
dial_name Carla
expect "a CardDAV card's number through the rules (an extension of the office)" \
    'make call .*line "201"  number "57"'
sleep 1.2
dial_name Emil
expect "a GNOME contact's number through the rules (an outside number)" \
    'make call .*number "0040770012"'

# Added in GNOME's address book while the client runs: found at the next search.
eds_contacts one "Fritz Neu" "+49 30 1234-58" WORK || { echo "FAIL EDS contact"; failed=1; }
sleep 1.2
dial_name Fritz
expect "a contact added while the client runs" 'make call .*number "58"'

# One number in both, spelt differently: one line, named, both sources.
"$zelpho" --find Dora >"$work/find.out" 2>"$work/find.err"
status=$?
lines=$(grep -c . "$work/find.out")
if [ "$status" = 0 ] && [ "$lines" = 1 ] &&
    grep -Eq '^Dora Doppelt	[^	]+	work	(carddav,eds|eds,carddav)$' "$work/find.out"; then
    echo "ok   one number from both servers is one line of --find"
else
    echo "FAIL zelpho --find Dora (exit $status, $lines lines):"
    cat "$work/find.out" "$work/find.err"
    failed=1
fi
if grep -rqF "$(cat "$work/dav/password")" "$work/client.out" "$work/find.out" "$work/find.err" \
    "$work/cache"; then
    echo "FAIL the CardDAV password was printed or written into the copy"
    failed=1
fi
[ "$failed" = 0 ] || { echo "--- EDS factory"; tail -n 20 "$work/eds-factory.log"; echo "--- Radicale"; tail -n 20 "$work/dav.out"; }
finish
