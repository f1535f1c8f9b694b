#!/bin/sh
# End to end on a virtual X display: a name typed into the running client's
# number field with real key presses (xdotool), chosen from the list of
# matches and dialled; the line at orbel-sim carries the number the office's
# dialling rules make of the address book's "+49 30 1234-56". Down pressed
# at once after typing on chooses in the list on screen, whatever answers
# after it. Then
# `zelpho --find` finds her beside the running client, and with a directory
# server that never answers, digits are still dialled at once.
# Usage: directory_on_sim.sh <folder with zelpho, zelpho-settings, orbel-sim> <fixtures>
# Exits 77 (skipped) when Xvfb, xauth, xclip or xdotool is not installed.
set -u
bin=$1
fixtures=$2
if ! command -v xdotool >/dev/null 2>&1; then
    echo "skipped: xdotool is not installed"
    exit 77
fi
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
export XDG_CONFIG_HOME="$work/config"
start_sim || exit 1
prepare_client || exit 1

# The office's rules: +49 becomes 0, the own switchboard is 030 1234 with
# extensions starting 5, and outside numbers get the outside-line code 0.
"$bin/zelpho-settings" write "$work/app/ZelphoConfig.txt" --installer-defaults Deutsch \
    pub_User=demo pub_Port="$port" pub_Orbel1=127.0.0.1 pub_OrbelLine=201 pub_OSXuser=Nein \
    pub_AKZ=0 pub_AKZgehend1=0 pub_Ortsvorwahl=030 pub_AnlagenNr=1234 pub_L5=Ja \
    "pub_LCRtabelle=+49=0" || { echo "FAIL settings"; exit 1; }
mkdir "$work/app/contacts"
cp "$fixtures/thunderbird.vcf" "$fixtures/evolution.vcf" "$work/app/contacts/"
# Aaron's number holds "77" but not "7788"; the others' hold both.
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Aaron Vorn\r\nTEL:+49 40 77 00 11\r\nEND:VCARD\r\n' \
    >"$work/app/contacts/typed-on.vcf"
for n in 1 2; do
    printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person %s\r\nTEL:+49 40 7788 5%s\r\nEND:VCARD\r\n' \
        "$n" "$n" >>"$work/app/contacts/typed-on.vcf"
done
printf '[vCard]\nFiles=contacts\n' >"$work/app/ZelphoDirectory.conf"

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

"$zelpho" >"$work/client.out" 2>&1 &
client_pid=$!
win=$(xdotool search --sync --onlyvisible --name '^Zelpho$' | head -n1)
[ -n "$win" ] || { echo "FAIL no window"; exit 1; }
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.3

# Type, wait for the list, choose, Return, Return.
xdotool type --delay 40 'Anna M'
list_shown
xdotool key Down
xdotool key Return
sleep 0.2
if grep -q 'make call' "$work/sim.out"; then
    echo "FAIL the choice itself dialled"
    failed=1
fi
xdotool key Return
expect "her office number through the rules" 'make call .*line "201"  number "56"'
if grep -q '#[0-9]* answer ' "$work/sim.out"; then
    echo "FAIL a letter of the name was taken as the answer key"
    failed=1
fi

# An outside number from the book: the outside-line code is put in front.
sleep 1.2
xdotool key --repeat 30 BackSpace
xdotool type --delay 40 'Jorg'
list_shown
xdotool key Down Return Return
expect "an outside number with the outside-line code" 'make call .*number "008955502"'

# Typed on and Down at once, in one go: the list on screen (for "77", Aaron
# first) is the one chosen in. The answers for "7788" come after Down and go
# below it, so Return takes Aaron's number; it never dials what is typed.
sleep 1.2
xdotool key --repeat 30 BackSpace
xdotool type --delay 40 '77'
list_shown
before=$(grep -c 'make call' "$work/sim.out")
xdotool key --delay 40 8 8 Down
sleep 1 # the answers for "7788" are in
xdotool key Return
sleep 0.3
if [ "$(grep -c 'make call' "$work/sim.out")" != "$before" ]; then
    echo "FAIL Return after later answers dialled, not chose:"
    grep 'make call' "$work/sim.out" | tail -n1
    failed=1
fi
xdotool key Return
expect "the highlighted number, whatever answered after Down" 'make call .*number "0040770011"'

# Beside the running client, from a script.
"$zelpho" --find Müller >"$work/find.out" 2>"$work/find.err"
status=$?
if [ "$status" != 0 ] || ! grep -q "^Anna Müller	+49 30 1234-56	work	" "$work/find.out"; then
    echo "FAIL zelpho --find Müller (exit $status):"
    cat "$work/find.out" "$work/find.err"
    failed=1
else
    echo "ok   zelpho --find Müller"
fi

# A name searched, then digits typed and dialled at once; prints the time
# from the first key to the line at the server, in ms.
dial_after_name() { # digits
    before=$(grep -c 'make call' "$work/sim.out")
    start=$(date +%s%N)
    xdotool type --delay 40 'Anna'
    sleep 0.4
    xdotool key --repeat 30 BackSpace
    xdotool type --delay 20 "$1"
    xdotool key Return
    for _ in $(seq 200); do
        [ "$(grep -c 'make call' "$work/sim.out")" -gt "$before" ] && break
        sleep 0.05
    done
    echo $((($(date +%s%N) - start) / 1000000))
}

# The same keys with the address book alone, for the machine's pace now.
sleep 1.2
base=$(dial_after_name '0221 444')
grep 'make call' "$work/sim.out" | tail -n1 | grep -q 'number "00221444"' ||
    { echo "FAIL digits not dialled"; failed=1; }

# A directory server that takes the connection and never answers: typing
# and dialling digits do not wait for it (its time limit is 2 s).
kill "$client_pid"
wait "$client_pid" 2>/dev/null
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
time.sleep(300)
' >"$work/silent.port" &
echo $! >>"$work/pids"
for _ in $(seq 50); do [ -s "$work/silent.port" ] && break; sleep 0.1; done
silent=$(cat "$work/silent.port")
printf '[LDAP]\nURI=ldap://127.0.0.1:%s\nBase=dc=example,dc=org\n[vCard]\nFiles=contacts\n' \
    "$silent" >"$work/app/ZelphoDirectory.conf"
"$zelpho" >"$work/client.out" 2>&1 &
client_pid=$!
win=$(xdotool search --sync --onlyvisible --name '^Zelpho$' | head -n1)
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.3
took=$(dial_after_name '0221 555')
if grep 'make call' "$work/sim.out" | tail -n1 | grep -q 'number "00221555"'; then
    echo "ok   digits dialled in $took ms while the directory server is silent ($base ms without it)"
else
    echo "FAIL digits not dialled while the directory server is silent"
    failed=1
fi
[ "$took" -lt $((base + 1500)) ] ||
    { echo "FAIL the dial waited: $took ms, $base ms without the server"; failed=1; }
if grep -q '#[0-9]* answer ' "$work/sim.out"; then
    echo "FAIL an answer line was sent"
    failed=1
fi
finish
