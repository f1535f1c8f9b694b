#!/bin/sh
# End to end on a virtual X display: the shortcuts registered through the
# `defaults` stand-in (as the installer registers them), pressed with xdotool,
# reach the local Orbel server through the running client.
# Usage: hotkeys_to_server.sh <folder with zelpho, defaults, orbel-sim> <grab_holder>
# Exits 77 (skipped) when Xvfb, xauth, xclip or xdotool is not installed.
set -u
bin=$1
holder=$2
if ! command -v xdotool >/dev/null 2>&1; then
    echo "skipped: xdotool is not installed"
    exit 77
fi
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
export XDG_CONFIG_HOME="$work/config"
export QT_LOGGING_RULES="zelpho.hotkeys.info=true"
start_sim || exit 1

register_installer_keys

prepare_client || exit 1

# Starts the client and waits until its shortcuts are held.
start_grabbing_client() {
    "$zelpho" >"$work/client.out" 2>&1 &
    client_pid=$!
    # The client says when its grabs are in place (the last in the table's order).
    if ! wait_for "$work/client.out" "grabbed Ctrl+Super+T"; then
        echo "FAIL the client did not grab its shortcuts"
        cat "$work/client.out"
        exit 1
    fi
}
select_text() { # text
    printf '%s' "$1" | xclip -in -selection primary >/dev/null 2>&1
}
# The dial button is usable again at its timer's next tick (1 s).
settle() { sleep 1.2; }

start_grabbing_client
select_text '030 1234-56'
xdotool key ctrl+super+w
expect "dial the selection" 'make call .*line "201"  number "030123456"'

xdotool key ctrl+super+a
expect "answer" 'answer  user "demo"'
xdotool key ctrl+super+t
expect "hang up" 'drop  user "demo".*line "201"'

settle
xdotool key Num_Lock
select_text '030 55 66'
xdotool key ctrl+super+w
expect "dial with NumLock on" 'make call .*number "0305566"'
xdotool key Num_Lock

settle
xdotool key Caps_Lock
select_text '030 77 88'
xdotool key ctrl+super+w
expect "dial with CapsLock on" 'make call .*number "0307788"'
xdotool key Caps_Lock

settle
printf '%s' '+49 (89) 777' | xclip -in -selection clipboard >/dev/null 2>&1
xdotool key ctrl+super+z
expect "dial the clipboard" 'make call .*number "+4989777"'

# Held for 2.5 s (the server repeats the key meanwhile, and the dial button
# is usable again after a second): one dial.
settle
select_text '030 999'
xdotool keydown ctrl+super+w
sleep 2.5
xdotool keyup ctrl+super+w
expect "held key" 'make call .*number "030999"'
sleep 1.5 # a second dial would come within the button's next tick
count=$(grep -c 'make call .*number "030999"' "$work/sim.log")
if [ "$count" = 1 ]; then
    echo "ok   held key dials once"
else
    echo "FAIL held key dialled $count times"
    failed=1
fi

# Held with a repeat delay longer than both the window that joins a shortcut
# command's repeated requests (600 ms) and the dial button's lock (1 s): the
# first repeat comes when both have passed, so only the held key's state
# keeps it from dialling again (held 3 s: repeats from 1.2 s on).
if command -v xset >/dev/null 2>&1; then
    settle
    xset r rate 1200 25
    select_text '030 1212'
    xdotool keydown ctrl+super+w
    sleep 3
    xdotool keyup ctrl+super+w
    xset r rate 660 25
    expect "held key, repeat delay 1.2 s" 'make call .*number "0301212"'
    sleep 1.5 # a second dial would come within the button's next tick
    count=$(grep -c 'make call .*number "0301212"' "$work/sim.log")
    if [ "$count" = 1 ]; then
        echo "ok   held key with a repeat delay of 1.2 s dials once"
    else
        echo "FAIL held key with a repeat delay of 1.2 s dialled $count times"
        failed=1
    fi
fi

# A layout change moves keys (German QWERTZ swaps Y and Z): the grabs follow.
if command -v setxkbmap >/dev/null 2>&1; then
    settle
    setxkbmap de
    sleep 0.5
    printf '%s' '030 4242' | xclip -in -selection clipboard >/dev/null 2>&1
    xdotool key ctrl+super+z
    expect "dial the clipboard after a layout change" 'make call .*number "0304242"'
    setxkbmap us
    sleep 0.5
fi

# Another program holds Control+Super+A first: the client says so, and the
# other shortcuts still work.
kill "$client_pid"
wait "$client_pid" 2>/dev/null
client_pid=
"$holder" a >"$work/holder.out" 2>&1 &
extra_pids=$!
if ! wait_for "$work/holder.out" holding; then
    echo "FAIL the helper could not grab"
    cat "$work/holder.out"
    exit 1
fi
start_grabbing_client
if wait_for "$work/client.out" "Tastenkürzel Strg+Super+A ist von einem anderen Programm belegt"; then
    echo "ok   conflict reported"
else
    echo "FAIL no conflict report"
    failed=1
fi
settle
select_text '030 31337'
xdotool key ctrl+super+w
expect "dial beside a conflict" 'make call .*number "03031337"'
xdotool key ctrl+super+t
expect "hang up beside a conflict" 'drop .*line "201"'

# Control+V alone registered for dialling would take paste away from every
# program; hang-up registered on answer's keys is a duplicate. Both are
# named once, neither is held, and the others still work.
kill "$client_pid" "$extra_pids"
wait "$client_pid" 2>/dev/null
client_pid=
extra_pids=
PATH="$bin:$PATH" sh -c "defaults write pbs NSServicesStatus -dict-add  '\"(null) - ZelphoWaehlen - runWorkflowAsService\"' '{ \"key_equivalent\" =\"^\\U0056\"; }'"
register ZelphoTrennen 41
"$zelpho" >"$work/client.out" 2>&1 &
client_pid=$!
wait_for "$work/client.out" "grabbed Ctrl+Super+A" ||
    { echo "FAIL the client did not grab Control+Super+A"; cat "$work/client.out"; exit 1; }
for message in \
    "Tastenkürzel Strg+V (Wählen) wird nicht systemweit belegt" \
    "Tastenkürzel Strg+Super+A ist doppelt eingetragen: Abheben nutzt es, Trennen nicht"; do
    if [ "$(grep -c "$message" "$work/client.out")" = 1 ]; then
        echo "ok   named once: $message"
    else
        echo "FAIL not named once: $message"
        cat "$work/client.out"
        failed=1
    fi
done
select_text '030 5656'
lines_before=$(wc -l <"$work/sim.log")
xdotool key ctrl+v
sleep 1.5
if tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -q 'make call'; then
    echo "FAIL Control+V dialled"
    failed=1
else
    echo "ok   Control+V is left to the programs: nothing dialled"
fi
xdotool key ctrl+super+a
for _ in $(seq 50); do
    tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -q 'answer  user "demo"' && break
    sleep 0.1
done
if tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -q 'answer  user "demo"'; then
    echo "ok   answer beside the refused ones"
else
    echo "FAIL answer beside the refused ones: the server never got it"
    failed=1
fi
if tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -q 'drop '; then
    echo "FAIL the duplicate hang-up acted too"
    failed=1
else
    echo "ok   the duplicate did not act"
fi

finish
