#!/bin/sh
# End to end in a real GNOME Shell session (headless, Wayland, its Xwayland
# for the client) with GNOME's own settings daemon for media keys: the client
# writes the shortcuts registered through the `defaults` stand-in (as the
# installer registers them) into GNOME's custom keybindings, keys pressed
# through mutter's remote-desktop keyboard run `zelpho --dial-selection` & co.,
# and the lines reach orbel-sim on 127.0.0.1: one press one dial, a key held
# 2.5 s one dial, hang-up; the user's own keybinding survives and still works;
# a second start adds nothing; --forget-shortcuts takes out only the client's.
# Usage: gnome_shortcuts.sh <folder with zelpho, its modules, defaults, orbel-sim>
# Exits 77 (skipped) when a package it needs is not installed.
set -u
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
list_schema=org.gnome.settings-daemon.plugins.media-keys
entry_schema=$list_schema.custom-keybinding
folder=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings

. "$here/gnome_session.sh"
export QT_LOGGING_RULES="zelpho.desktop.info=true;zelpho.requests.info=true"
start_gnome_shell

# The user's own custom shortcut, as GNOME's keyboard settings make one.
own="$folder/custom0/"
gsettings set "$entry_schema:$own" name 'Mine'
gsettings set "$entry_schema:$own" command "sh -c 'echo ran >>$work/own.log'"
gsettings set "$entry_schema:$own" binding '<Control><Super>y'
gsettings set "$list_schema" custom-keybindings "['$own']"

/usr/libexec/gsd-media-keys >"$work/gsd.out" 2>&1 &
extra_pids="$extra_pids $!"
# The daemon holds the user's shortcut: it runs when pressed.
ran=0
for _ in $(seq 20); do
    keys key Control_L Super_L y
    wait_lines "$work/own.log" ran 1 5 && { ran=1; break; }
done
[ "$ran" = 1 ] || { echo "FAIL GNOME's daemon never ran the user's own shortcut"; cat "$work/gsd.out"; exit 1; }

register_installer_keys

start_sim || exit 1
prepare_client || exit 1
start_gnome_client() { # entries written
    "$zelpho" >"$work/client.out" 2>&1 &
    client_pid=$!
    if ! wait_lines "$work/client.out" "GNOME keybindings: $1 written" 1; then
        echo "FAIL the client did not write its keybindings ($1 expected)"
        cat "$work/client.out"
        exit 1
    fi
}
listed() { gsettings get "$list_schema" custom-keybindings; }
start_gnome_client 4
expected="['$own', '$folder/zelpho-dial/', '$folder/zelpho-dial-clipboard/', '$folder/zelpho-answer/', '$folder/zelpho-hangup/']"
[ "$(listed)" = "$expected" ] && echo "ok   the client's four keybindings beside the user's own" ||
    { echo "FAIL keybindings listed: $(listed)"; failed=1; }
command=$(gsettings get "$entry_schema:$folder/zelpho-dial/" command)
[ "$command" = "'$zelpho --dial-selection'" ] && echo "ok   command $command" ||
    { echo "FAIL the dial entry's command is $command"; failed=1; }

# The daemon takes new entries up by itself; the first answer shows when.
answered=0
for _ in $(seq 8); do
    keys key Control_L Super_L a
    wait_lines "$work/sim.log" 'answer  user "demo"' 1 12 && { answered=1; break; }
done
[ "$answered" = 1 ] && echo "ok   Control+Super+A answers" || { echo "FAIL no answer"; failed=1; }
count() { grep -c "$1" "$work/sim.log"; }

select_text '030 1234-56'
keys key Control_L Super_L w
expect "one press dials the selection" 'make call .*line "201"  number "030123456"'
sleep 1.2
[ "$(count 'number "030123456"')" = 1 ] && echo "ok   one press, one dial" ||
    { echo "FAIL one press dialled $(count 'number "030123456"') times"; failed=1; }

# Held for 2.5 s: GNOME runs the command on every auto-repeat, one dial
# (the dial button is usable again by now).
select_text '030 999'
keys down Control_L Super_L w
sleep 2.5
keys up w Super_L Control_L
expect "held key dials" 'make call .*number "030999"'
sleep 1.2
[ "$(count 'number "030999"')" = 1 ] && echo "ok   held 2.5 s, one dial" ||
    { echo "FAIL held key dialled $(count 'number "030999"') times"; failed=1; }
# GNOME did repeat the command meanwhile: the client saw the repeats.
repeats=$(grep -c 'a repeat of the same press' "$work/client.out")
[ "$repeats" -ge 10 ] && echo "ok   ($repeats repeats of the press ignored)" ||
    { echo "FAIL only $repeats repeats reached the client: the key was not held"; failed=1; }

# A user who set a long repeat delay in GNOME's accessibility settings: the
# first repeat comes after 1.2 s, after the dial button's second; still one
# press, one dial.
gsettings set org.gnome.desktop.peripherals.keyboard delay 1200
sleep 0.2
select_text '030 888'
before=$(grep -c 'a repeat of the same press' "$work/client.out")
keys down Control_L Super_L w
sleep 3
keys up w Super_L Control_L
expect "held key with a long repeat delay dials" 'make call .*number "030888"'
sleep 1.5
repeats=$(($(grep -c 'a repeat of the same press' "$work/client.out") - before))
[ "$(count 'number "030888"')" = 1 ] && [ "$repeats" -ge 10 ] &&
    echo "ok   held 3 s with a 1.2 s repeat delay, one dial ($repeats repeats ignored)" ||
    { echo "FAIL with a 1.2 s repeat delay: $(count 'number "030888"') dials, $repeats repeats"; failed=1; }
gsettings reset org.gnome.desktop.peripherals.keyboard delay

keys key Control_L Super_L t
expect "Control+Super+T hangs up" 'drop  user "demo".*line "201"'

# The user's own shortcut still works.
keys key Control_L Super_L y
wait_lines "$work/own.log" ran 2 && echo "ok   the user's own shortcut still runs" ||
    { echo "FAIL the user's own shortcut no longer runs"; failed=1; }

# A second start adds nothing.
kill "$client_pid"
wait "$client_pid" 2>/dev/null
start_gnome_client 0
[ "$(listed)" = "$expected" ] && echo "ok   a second start leaves the same entries" ||
    { echo "FAIL after a second start: $(listed)"; failed=1; }
kill "$client_pid"
wait "$client_pid" 2>/dev/null
client_pid=

# --forget-shortcuts takes out the client's entries only.
"$zelpho" --forget-shortcuts >"$work/forget.out" 2>&1 ||
    { echo "FAIL --forget-shortcuts: exit $? ($(cat "$work/forget.out"))"; failed=1; }
[ "$(listed)" = "['$own']" ] && echo "ok   --forget-shortcuts leaves the user's own" ||
    { echo "FAIL after --forget-shortcuts: $(listed)"; failed=1; }
[ "$(gsettings get "$entry_schema:$folder/zelpho-dial/" command)" = "''" ] ||
    { echo "FAIL the dial entry kept its command"; failed=1; }
[ "$(gsettings get "$entry_schema:$own" binding)" = "'<Control><Super>y'" ] ||
    { echo "FAIL the user's own entry changed"; failed=1; }

echo quit >&3
exec 3>&-
if [ "$failed" != 0 ]; then
    cat "$work/client.out" "$work/sim.out" "$work/gsd.out" 2>/dev/null
fi
exit $failed
