#!/bin/sh
# End to end in a Wayland session whose desktop portal offers GlobalShortcuts:
# the real xdg-desktop-portal on a private session bus, a backend of the
# test's own standing in for the desktop's (it records what it is given and
# presses on command), the real client on a virtual X display (as XWayland
# gives it) against orbel-sim on 127.0.0.1. The shortcuts registered through
# `defaults` as the installer does reach the desktop through the portal, and a
# press there reaches the server once.
# Usage: portal_shortcuts.sh <folder with zelpho, defaults, orbel-sim>
# Exits 77 (skipped) when Xvfb, xauth, xclip, xdotool or a portal package is missing.
set -u
bin=$1
portal_support="$(cd "$(dirname "$0")/../support" && pwd)"
. "$portal_support/portal_session.sh"
missing=$(portal_missing)
command -v xdotool >/dev/null 2>&1 || missing="$missing xdotool"
if [ -n "$missing" ]; then
    echo "skipped: not installed:" $missing
    exit 77
fi
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
export XDG_CONFIG_HOME="$work/config"
export QT_LOGGING_RULES="zelpho.hotkeys.info=true;zelpho.desktop.info=true"
start_portal_session "$work" || exit 1
# The session is a Wayland one; the client still runs through the X display.
export XDG_SESSION_TYPE=wayland
start_sim || exit 1

register_installer_keys

start_client || exit 1
if ! portal_wait_for "$work/backend.log" '"BindShortcuts"'; then
    echo "FAIL the client bound nothing through the portal"
    cat "$work/client.out" "$work/frontend.out"
    exit 1
fi
# What the desktop was given: the four ids, German descriptions (the
# installer's language), the registered keys as preferred triggers.
if "$portal_python" - "$work/backend.log" <<'PY'; then
import json, sys
calls = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
sessions = [c for c in calls if c["call"] == "CreateSession"]
binds = [c for c in calls if c["call"] == "BindShortcuts"]
expected = [
    {"id": "dial-selection", "description": "Zelpho: markierte Nummer wählen",
     "preferred_trigger": "CTRL+LOGO+w"},
    {"id": "dial-clipboard", "description": "Zelpho: Nummer aus der Zwischenablage wählen",
     "preferred_trigger": "CTRL+LOGO+z"},
    {"id": "answer", "description": "Zelpho: Anruf annehmen (abheben)",
     "preferred_trigger": "CTRL+LOGO+a"},
    {"id": "hangup", "description": "Zelpho: Gespräch trennen (auflegen)",
     "preferred_trigger": "CTRL+LOGO+t"},
]
ok = len(sessions) == 1 and len(binds) == 1 and binds[0]["shortcuts"] == expected \
    and binds[0]["session"] == sessions[0]["session"]
if not ok:
    print(json.dumps(calls, indent=1, ensure_ascii=False))
sys.exit(0 if ok else 1)
PY
    echo "ok   one session, four shortcuts bound with ids, descriptions and triggers"
else
    echo "FAIL the portal was not given the registered shortcuts"
    failed=1
fi

select_text() { # text
    printf '%s' "$1" | xclip -in -selection primary >/dev/null 2>&1
}
# The dial button is usable again at its timer's next tick (1 s).
settle() { sleep 1.2; }

# Held: the desktop repeats the key before it reports the release.
select_text '030 1234-56'
backend Activate dial-selection 6
backend Deactivate dial-selection
expect "dial the selection" 'make call .*line "201"  number "030123456"'
backend Press answer
expect "answer" 'answer  user "demo"'
backend Press hangup
expect "hang up" 'drop  user "demo".*line "201"'
settle
printf '%s' '+49 (89) 777' | xclip -in -selection clipboard >/dev/null 2>&1
backend Press dial-clipboard
expect "dial the clipboard" 'make call .*number "+4989777"'
count=$(grep -c 'make call .*number "030123456"' "$work/sim.log")
if [ "$count" = 1 ]; then
    echo "ok   a held key dials once"
else
    echo "FAIL a held key dialled $count times"
    failed=1
fi

# The portal holds the shortcuts, not the client's own X11 grabs: the same
# keys pressed on the X display do nothing.
settle
select_text '030 5555'
xdotool key ctrl+super+w
sleep 1.5
if grep -q 'make call .*number "0305555"' "$work/sim.log"; then
    echo "FAIL an X11 grab dialled beside the portal"
    failed=1
else
    echo "ok   no X11 grab beside the portal"
fi
backend Press dial-selection
expect "a second press dials again" 'make call .*number "0305555"'

# The desktop refuses the session (as KDE does for a program without an app
# id, started from a terminal): the client holds the keys with its own grabs.
kill "$client_pid"
wait "$client_pid" 2>/dev/null
backend RefuseSessions true
"$zelpho" >"$work/client.out" 2>&1 &
client_pid=$!
if portal_wait_for "$work/client.out" "grabbed Ctrl+Super+T" &&
    grep -q "desktop portal: the desktop portal refused a session" "$work/client.out"; then
    echo "ok   a refused session leaves the keys to the grabs"
else
    echo "FAIL after a refused session the client grabbed nothing"
    cat "$work/client.out"
    failed=1
fi
settle
select_text '030 7777'
xdotool key ctrl+super+w
expect "dial through the grab after a refused session" 'make call .*number "0307777"'

# A Wayland session whose portal lacks GlobalShortcuts: the client holds the
# keys with its own grabs, as before.
kill "$client_pid"
wait "$client_pid" 2>/dev/null
DBUS_SESSION_BUS_ADDRESS=$(start_bare_bus "$work" bare) || exit 1
export DBUS_SESSION_BUS_ADDRESS
"$zelpho" >"$work/client.out" 2>&1 &
client_pid=$!
if portal_wait_for "$work/client.out" "grabbed Ctrl+Super+T"; then
    echo "ok   without the portal the client grabs the keys"
else
    echo "FAIL without the portal the client grabbed nothing"
    failed=1
fi
settle
select_text '030 6666'
xdotool key ctrl+super+w
expect "dial through the grab" 'make call .*number "0306666"'
if [ "$(grep -c '"BindShortcuts"' "$work/backend.log")" = 1 ]; then
    echo "ok   nothing bound after the first client"
else
    echo "FAIL a second bind reached the backend"
    failed=1
fi

finish
