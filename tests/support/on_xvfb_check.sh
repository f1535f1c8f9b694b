#!/bin/sh
# Four test runs through on_xvfb.sh at once, started from a caller whose
# environment names a display, an X authority, a session bus and a runtime
# folder: each run has a display of its own (its own server, holding its own
# clipboard while the others hold theirs), a client of one run that is pointed
# at another run's display is refused, no run uses what the caller named, and
# each run's server has ended and its folders are gone when the run returns.
# Clients that come one after another, each the only one, all get in: a
# server that starts over when its last client leaves turns some away.
# Usage: on_xvfb_check.sh
# Exits 77 (skipped) when Xvfb, xauth, xclip or xdotool is not installed.
set -u
runs=4
if [ "${1:-}" = run ]; then
    # One run: on_xvfb.sh takes "$0" and "$@" as they are.
    shared=$2
    me=$3
    . "$(dirname "$0")/../on_xvfb.sh"
    out="$shared/run.$me"
    {
        echo "display=$DISPLAY"
        echo "xauthority=$XAUTHORITY"
        echo "runtime=$XDG_RUNTIME_DIR"
        echo "bus=${DBUS_SESSION_BUS_ADDRESS:-none}"
        echo "server=$(tr -d ' \n' <"/tmp/.X${DISPLAY#:}-lock")"
    } >"$out.env"
    turned_away=0
    for _ in $(seq 100); do
        xdotool getdisplaygeometry >/dev/null 2>&1 || turned_away=$((turned_away + 1))
    done
    [ "$turned_away" = 0 ] ||
        echo "FAIL run $me: $turned_away of 100 clients one after another found no display" \
            >>"$out.result"
    printf 'run %s' "$me" | xclip -in -selection clipboard >/dev/null 2>&1
    echo "$DISPLAY" >"$shared/display.$me"
    # Every run waits (at most 60 s) until all hold their displays at once.
    wait_all() { # what
        for _ in $(seq 600); do
            [ "$(ls "$shared" | grep -c "^$1\.")" = "$runs" ] && return 0
            sleep 0.1
        done
        echo "FAIL run $me: not all runs reached '$1'" >>"$out.result"
        exit 1
    }
    wait_all display
    got=$(xclip -out -selection clipboard 2>/dev/null)
    [ "$got" = "run $me" ] || echo "FAIL run $me: its clipboard holds '$got'" >>"$out.result"
    for other in "$shared"/display.*; do
        [ "$other" = "$shared/display.$me" ] && continue
        if DISPLAY=$(cat "$other") xdotool getdisplaygeometry >/dev/null 2>&1; then
            echo "FAIL run $me: reached the display of ${other##*/}" >>"$out.result"
        fi
    done
    touch "$shared/checked.$me"
    wait_all checked
    exit 0
fi

for tool in Xvfb xauth xclip xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
shared=$(mktemp -d)
trap 'rm -rf "$shared"' EXIT
mkdir -m 700 "$shared/caller-runtime"
pids=
for me in $(seq "$runs"); do
    DISPLAY=:59999 XAUTHORITY="$shared/caller-Xauthority" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$shared/caller-bus" \
        XDG_RUNTIME_DIR="$shared/caller-runtime" \
        timeout 120 sh "$0" run "$shared" "$me" >"$shared/out.$me" 2>&1 &
    pids="$pids $!"
done
failed=0
fail() {
    echo "FAIL $*"
    failed=1
}
me=0
for pid in $pids; do
    me=$((me + 1))
    wait "$pid" || fail "run $me ended with status $?: $(cat "$shared/out.$me")"
done

for me in $(seq "$runs"); do
    env="$shared/run.$me.env"
    [ -f "$env" ] || { fail "run $me reported nothing: $(cat "$shared/out.$me")"; continue; }
    value() { sed -n "s/^$1=//p" "$env"; }
    [ -f "$shared/run.$me.result" ] && { cat "$shared/run.$me.result"; failed=1; }
    [ "$(value display)" != :59999 ] || fail "run $me used the caller's display"
    case "$(value xauthority)" in "$shared"/*) fail "run $me used the caller's X authority" ;; esac
    case "$(value runtime)" in "$shared"/*) fail "run $me used the caller's runtime folder" ;; esac
    [ "$(value bus)" = none ] || fail "run $me used the session bus $(value bus)"
    server=$(value server)
    if [ -n "$server" ] && [ "$(cat "/proc/$server/comm" 2>/dev/null)" = Xvfb ]; then
        fail "run $me returned while its server ($server, $(value display)) still ran"
    fi
    [ ! -e "$(value runtime)" ] || fail "run $me left its runtime folder $(value runtime)"
    [ ! -e "$(value xauthority)" ] || fail "run $me left its X authority $(value xauthority)"
done
distinct=$(cat "$shared"/display.* 2>/dev/null | sort -u | wc -l)
[ "$distinct" = "$runs" ] ||
    fail "$runs runs at once had $distinct displays: $(cat "$shared"/display.* | tr '\n' ' ')"
[ "$failed" = 0 ] && echo "ok   $runs runs at once: displays $(cat "$shared"/display.* | tr '\n' ' ')"
exit $failed
