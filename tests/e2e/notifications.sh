#!/bin/sh
# Desktop notifications of the real program on a virtual X display, with
# Debian's notification-daemon owning org.freedesktop.Notifications on a
# private session bus and dbus-monitor reading what the client says to it;
# orbel-sim on 127.0.0.1. With the window minimised: a dial of `zelpho --dial`
# gives a notice of what was sent (the name from the recent numbers) with a
# hang-up button, which hangs up; a hang-up right behind it replaces that
# notice; a dial without a server gives the status line's reason; the
# setting off gives none; a window in front gives none; without a
# notification server, and without a session bus, a dial still goes at once.
# Usage: notifications.sh <folder with zelpho, its module, orbel-sim, zelpho-settings>
# Exits 77 (skipped) when Xvfb, xauth, xclip, D-Bus's tools, xdotool or
# notification-daemon is not installed.
set -u
bin=$1
export LC_ALL=C.UTF-8
daemon=/usr/lib/notification-daemon/notification-daemon
for tool in dbus-daemon dbus-monitor gdbus xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
if [ ! -x "$daemon" ]; then
    echo "skipped: notification-daemon is not installed"
    exit 77
fi
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
portal_support="$(dirname "$0")/../support"
. "$portal_support/portal_session.sh"
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

fail() {
    echo "FAIL $*"
    failed=1
}
ok() { echo "ok   $*"; }

# The test's own session bus (it starts no services: nothing is activated).
DBUS_SESSION_BUS_ADDRESS=$(portal_start_bus "$work" bus) || exit 1
export DBUS_SESSION_BUS_ADDRESS
# Every call to the notification server and every answer and signal of it,
# each message on one line: "method call ... member=Notify | string "Zelpho" | uint32 0 | ...".
dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications'" \
    "type='signal',interface='org.freedesktop.Notifications'" "type='method_return'" \
    "type='error'" >"$work/monitor.raw" 2>&1 &
echo $! >>"$work/pids"
messages() {
    awk '/^[^ \t]/ { if (line != "") print line; line = $0; next }
         { gsub(/^[ \t]+|[ \t]+$/, ""); gsub(/[ \t]+/, " "); line = line " | " $0 }
         END { if (line != "") print line }' "$work/monitor.raw"
}
notifies() { messages | grep 'member=Notify |'; }
count_notifies() { notifies | wc -l; }

start_daemon() {
    "$daemon" >"$work/daemon.out" 2>&1 &
    daemon_pid=$!
    echo "$daemon_pid" >>"$work/pids"
    if ! gdbus wait --session --timeout 10 org.freedesktop.Notifications; then
        echo "FAIL notification-daemon did not take its name"
        cat "$work/daemon.out"
        exit 1
    fi
    daemon_name=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.GetNameOwner org.freedesktop.Notifications |
        sed -n "s/^('\(.*\)',)$/\1/p")
}
start_daemon

start_sim || exit 1
# Minimised from the start: the window is not the active one.
prepare_client pub_MinimiertStarten=Ja || exit 1
# A number dialled before, with its name, as the recent numbers keep it.
printf '2026-01-02T03:04:05Z\twork\t030 1234-56\tAnna Müller\n' >"$work/app/ZelphoRecent.txt"
"$zelpho" >"$work/client.out" 2>&1 &
client_pid=$!
# Waits (at most 10 s) until the client's channel takes requests.
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/zelpho.sock" ] && break
    sleep 0.1
done

# Runs a request (bounded), retrying while its button is not usable yet
# (within a second of its last press) or the press counts as the repeat of
# the one before: at most 5 s. Sets $got to its exit status.
request() { # args...
    for _ in $(seq 20); do
        timeout -k 5 60 "$zelpho" "$@" 2>"$work/err"
        got=$?
        if [ "$got" = 1 ] && { [ ! -s "$work/err" ] || grep -q 'not usable\|another action' "$work/err"; }; then
            sleep 0.7
            continue
        fi
        break
    done
}
sim_lines=0
mark_sim() { sim_lines=$(wc -l <"$work/sim.log" 2>/dev/null || echo 0); }
# Waits (at most 10 s) for the sim to log a line matching the pattern since mark_sim.
sim_got() { # pattern
    for _ in $(seq 100); do
        tail -n +"$((sim_lines + 1))" "$work/sim.log" 2>/dev/null | grep -q "$1" && return 0
        sleep 0.1
    done
    return 1
}
# Waits (at most 10 s) until there are more than N Notify calls; prints the newest.
next_notify() { # N
    for _ in $(seq 100); do
        if [ "$(count_notifies)" -gt "$1" ]; then
            notifies | sed -n "$(($1 + 1))p"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
# One field of a Notify line: replaces, icon, summary, body, rest.
field() { # line name
    printf '%s\n' "$1" | sed -n 's/.*member=Notify | string "\([^"]*\)" | uint32 \([0-9]*\) | string "\([^"]*\)" | string "\([^"]*\)" | string "\([^"]*\)" | \(.*\)$/app=\1\nreplaces=\2\nicon=\3\nsummary=\4\nbody=\5\nrest=\6/p' |
        sed -n "s/^$2=//p"
}
serial_of() { printf '%s\n' "$1" | sed -n 's/.* serial=\([0-9]*\) .*/\1/p'; }
sender_of() { printf '%s\n' "$1" | sed -n 's/.* sender=\([^ ]*\) .*/\1/p'; }
# The id the daemon gave the notice of a Notify line (at most 5 s).
id_of() { # notify-line
    s=$(serial_of "$1") c=$(sender_of "$1")
    for _ in $(seq 50); do
        id=$(messages | grep "^method return .* sender=$daemon_name -> destination=$c .* reply_serial=$s |" |
            sed -n 's/.*| uint32 \([0-9]*\)$/\1/p' | head -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# 1. A dial from outside, the window minimised: what was sent, with the name.
n=$(count_notifies)
mark_sim
request --dial '030 1234-56'
[ "$got" = 0 ] || fail "dial: exit $got ($(cat "$work/err"))"
sim_got 'make call .*number "030123456"' || fail "dial: the server got no make call"
if line=$(next_notify "$n"); then
    summary=$(field "$line" summary)
    [ "$summary" = "Wähle 030 1234-56 (Anna Müller)" ] && ok "dial: notice \"$summary\"" ||
        fail "dial: summary \"$summary\""
    [ "$(field "$line" app)" = Zelpho ] || fail "dial: app name $(field "$line" app)"
    [ "$(field "$line" icon)" = org.zelpho.Zelpho ] || fail "dial: icon $(field "$line" icon)"
    rest=$(field "$line" rest)
    printf '%s' "$rest" | grep -q 'array \[ | string "hangup" | string "Auflegen" | \]' ||
        fail "dial: no hang-up action: $rest"
    printf '%s' "$rest" | grep -q 'string "desktop-entry" | variant string "org.zelpho.Zelpho"' ||
        fail "dial: no desktop-entry hint: $rest"
    printf '%s' "$rest" | grep -q 'string "category" | variant string "call"' ||
        fail "dial: no category hint: $rest"
    printf '%s' "$rest" | grep -q 'int32 -1$' || fail "dial: expire_timeout: $rest"
    first_id=$(id_of "$line") || fail "dial: the daemon gave no id"
    ok "dial: Notify with action, hints and timeout (id ${first_id:-none})"
else
    fail "dial: no Notify"
fi
[ "$(messages | grep -c 'member=GetCapabilities')" = 1 ] ||
    fail "GetCapabilities asked $(messages | grep -c 'member=GetCapabilities') times"

# 2. A hang-up right behind it: its notice replaces the dial's.
n=$(count_notifies)
mark_sim
request --hangup
[ "$got" = 0 ] || fail "hang-up: exit $got ($(cat "$work/err"))"
sim_got 'drop ' || fail "hang-up: the server got no drop"
if line=$(next_notify "$n"); then
    [ "$(field "$line" summary)" = "Lege auf" ] || fail "hang-up: summary \"$(field "$line" summary)\""
    replaces=$(field "$line" replaces)
    [ -n "${first_id:-}" ] && [ "$replaces" = "$first_id" ] &&
        ok "hang-up: notice \"Lege auf\" replaces notice $first_id" ||
        fail "hang-up: replaces_id $replaces, the dial's notice was ${first_id:-none}"
    printf '%s' "$(field "$line" rest)" | grep -q '^array \[ | \] |' || fail "hang-up: offers actions"
else
    fail "hang-up: no Notify"
fi

# 3. The notice's "Auflegen" button, clicked on the daemon's popup, hangs up.
sleep 1.1 # the hang-up button of the window is usable again
n=$(count_notifies)
request --dial '0301234'
line=$(next_notify "$n") || fail "second dial: no Notify"
popup=
for _ in $(seq 50); do
    popup=$(xdotool search --onlyvisible --name '^Notification$' 2>/dev/null | tail -n 1)
    [ -n "$popup" ] && break
    sleep 0.1
done
if [ -n "$popup" ]; then
    eval "$(xdotool getwindowgeometry --shell "$popup")"
    mark_sim
    # The button sits at the popup's lower right, under the text.
    sleep 0.3
    xdotool mousemove --window "$popup" $((WIDTH - 92)) $((HEIGHT - 40)) click 1
    if wait_for "$work/monitor.raw" 'member=ActionInvoked'; then
        sim_got 'drop ' && ok "the notice's hang-up button: drop at the server" ||
            fail "the notice's hang-up button: ActionInvoked, but no drop"
    else
        fail "the click on the popup's button did not reach the daemon (no ActionInvoked)"
    fi
else
    fail "no popup of notification-daemon found"
fi

# 4. A dial that cannot be sent: the status line's reason.
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null
sleep 1.1
n=$(count_notifies)
request --dial '0301234'
[ "$got" = 1 ] || fail "dial without a server: exit $got"
if line=$(next_notify "$n"); then
    summary=$(field "$line" summary) body=$(field "$line" body)
    [ "$summary" = "Nicht gewählt" ] && [ "$body" = "Keine Verbindung zum Orbel" ] &&
        ok "dial without a server: \"$summary\" \"$body\"" ||
        fail "dial without a server: \"$summary\" \"$body\""
    printf '%s' "$(field "$line" rest)" | grep -q '^array \[ | \] |' || fail "refused dial offers actions"
else
    fail "dial without a server: no Notify"
fi
start_sim "$port" || exit 1

# 5. The setting off: no notice; on again: the next dial has one.
printf '[Notifications]\nEnabled=false\n' >"$work/app/ZelphoDesktop.conf"
sleep 1.1
n=$(count_notifies)
mark_sim
request --dial '0301234'
sim_got 'make call' || fail "setting off: the server got no make call"
printf '[Notifications]\nEnabled=true\n' >"$work/app/ZelphoDesktop.conf"
sleep 1.1
request --dial '0309999'
if line=$(next_notify "$n"); then
    [ "$(field "$line" summary)" = "Wähle 0309999" ] && ok "setting off: no notice" ||
        fail "setting off: a notice \"$(field "$line" summary)\""
else
    fail "setting on again: no Notify"
fi

# 6. The window in front and active: no notice.
request # shows the window and activates it
for _ in $(seq 50); do
    focus=$(xdotool getwindowfocus 2>/dev/null)
    [ -n "$focus" ] && xdotool search --pid "$client_pid" 2>/dev/null | grep -qx "$focus" && break
    sleep 0.1
done
n=$(count_notifies)
sleep 1.1
mark_sim
request --dial '0301234'
sim_got 'make call' || fail "window active: the server got no make call"
request --dial-clipboard  # nothing there: refused, said in the status line only
sleep 1
[ "$(count_notifies)" = "$n" ] && ok "window active: no notice" ||
    fail "window active: $(($(count_notifies) - n)) notices"

# 7. No notification server: the dial goes at once, nothing is said. The
# focus goes to the root window first: the client's is not active then.
xdotool windowfocus "$(xdotool search --maxdepth 0 --name '' | head -n 1)"
sleep 0.3
kill "$daemon_pid"
for _ in $(seq 50); do
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications | grep -q false && break
    sleep 0.1
done
sleep 1.1
calls() { messages | grep -c 'member=GetCapabilities\|member=Notify |'; }
asked=$(calls)
for number in 0301111 0302222; do
    mark_sim
    start=$(date +%s%N)
    request --dial "$number"
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$got" = 0 ] || fail "no notification server: exit $got"
    sim_got "make call .*number \"$number\"" || fail "no notification server: no make call"
    [ "$took" -lt 3000 ] && ok "no notification server: $number dialled in $took ms" ||
        fail "no notification server: the dial took $took ms"
    sleep 1.1
done
# The client called the server once a dial (so the dials above were ones it
# would have told of), and was told there is none.
[ "$(calls)" = $((asked + 2)) ] ||
    fail "no notification server: the client called $(($(calls) - asked)) times, not twice"
messages | grep -q '^error .*org.freedesktop.DBus.Error.ServiceUnknown' ||
    fail "no notification server: no ServiceUnknown seen"
if grep -qi 'notif' "$work/client.out"; then
    fail "the client printed about notifications:"
    cat "$work/client.out"
fi

# 8. No session bus at all: a client of its own, the dial goes at once.
kill "$client_pid"
wait "$client_pid" 2>/dev/null
for _ in $(seq 50); do
    [ -S "$XDG_RUNTIME_DIR/zelpho.sock" ] || break
    sleep 0.1
done
env -u DBUS_SESSION_BUS_ADDRESS "$zelpho" >"$work/client2.out" 2>&1 &
client_pid=$!
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/zelpho.sock" ] && break
    sleep 0.1
done
mark_sim
start=$(date +%s%N)
request --dial '0303333'
took=$((($(date +%s%N) - start) / 1000000))
[ "$got" = 0 ] && sim_got 'make call .*number "0303333"' && [ "$took" -lt 3000 ] &&
    ok "no session bus: dialled in $took ms" || fail "no session bus: exit $got, $took ms"

finish
