#!/bin/sh
# End to end on a virtual X display: another program owns the clipboard or the
# selection and never hands it over (selection_hog, a real X client). The
# client's window, its shortcuts and its requests go on at once; the hung
# owner is asked once per change, not on every look; "dial the selection"
# with a hung selection says so and dials nothing, not even the clipboard.
# Owners that take turns (late_owner): an earlier owner's late answer, arriving
# while the current owner's read is under way, is never taken for it; an owner
# that answers within the 250 ms bound is read, and a command on the
# clipboard whose owner answers later than that still runs; a selection of
# 20 MB is named too long for a number.
# Usage: hung_selection.sh <folder with zelpho, defaults, orbel-sim> <selection_hog> <late_owner>
# Exits 77 (skipped) when Xvfb, xauth, xclip or xdotool is not installed.
set -u
bin=$1
hog=$2
late_owner=$3
if ! command -v xdotool >/dev/null 2>&1; then
    echo "skipped: xdotool is not installed"
    exit 77
fi
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
export XDG_CONFIG_HOME="$work/config"
export QT_LOGGING_RULES="zelpho.hotkeys.info=true"
start_sim || exit 1

register ZelphoWaehlen 57
register ZelphoTrennen 54
prepare_client || exit 1

now_ms() { echo $(($(date +%s%N) / 1000000)); }
lines() { wc -l <"$work/sim.log"; }

"$zelpho" >"$work/client.out" 2>&1 &
client_pid=$!
wait_for "$work/client.out" "grabbed Ctrl+Super+T" ||
    { echo "FAIL the client did not grab its shortcuts"; cat "$work/client.out"; exit 1; }

start_hog() { # out selection...
    out=$1
    shift
    "$hog" "$@" >"$out" 2>&1 &
    echo $! >>"$work/pids"
    wait_for "$out" owning || { echo "FAIL the hog could not own $*"; cat "$out"; exit 1; }
}

# A request: exits 0 within a second and the line reaches the server.
quick_request() { # what pattern args...
    what=$1 pattern=$2
    shift 2
    before=$(lines)
    start=$(now_ms)
    "$zelpho" "$@" 2>"$work/err"
    status=$?
    took=$(($(now_ms) - start))
    # The reply says the line left; the server logs it a moment later.
    for _ in $(seq 50); do
        tail -n +"$((before + 1))" "$work/sim.log" | grep -q "$pattern" && break
        sleep 0.02
    done
    if [ "$status" = 0 ] && [ "$took" -lt 1000 ] &&
        tail -n +"$((before + 1))" "$work/sim.log" | grep -q "$pattern"; then
        echo "ok   $what: $took ms"
    else
        echo "FAIL $what: exit $status after $took ms ($(cat "$work/err"))"
        failed=1
    fi
}
# A key: its line reaches the server within a second.
quick_key() { # what pattern keys
    before=$(lines)
    start=$(now_ms)
    xdotool key "$3"
    for _ in $(seq 50); do
        tail -n +"$((before + 1))" "$work/sim.log" | grep -q "$2" && break
        sleep 0.02
    done
    took=$(($(now_ms) - start))
    if tail -n +"$((before + 1))" "$work/sim.log" | grep -q "$2" && [ "$took" -lt 1000 ]; then
        echo "ok   $1: $took ms"
    else
        echo "FAIL $1: no line within a second ($took ms)"
        failed=1
    fi
}

# The clipboard's owner hangs. The watch looks every 1.5 s: requests and
# shortcuts over six seconds still act at once.
start_hog "$work/hog1.out" CLIPBOARD
for round in 1 2 3; do
    sleep 1.1 # the button is usable again a second after its press
    quick_request "hang-up request $round with a hung clipboard" 'drop  user "demo"' --hangup
done
sleep 1.1
quick_key "Control+Super+T with a hung clipboard" 'drop  user "demo"' ctrl+super+t
sleep 1.1
quick_request "answer request with a hung clipboard" 'answer  user "demo"' --answer
asked=$(grep -c 'asked CLIPBOARD' "$work/hog1.out")
if [ "$asked" = 1 ]; then
    echo "ok   the hung owner was asked once in $(($(date +%s) - $(stat -c %Y "$work/hog1.out"))) s"
else
    echo "FAIL the hung owner was asked $asked times, expected once"
    failed=1
fi
# A new copy is read at once: the hung owner has lost the clipboard.
before=$(lines)
printf '%s' ':%t' | xclip -in -selection clipboard >/dev/null 2>&1
for _ in $(seq 50); do
    tail -n +"$((before + 1))" "$work/sim.log" | grep -q 'drop  user' && break
    sleep 0.1
done
if tail -n +"$((before + 1))" "$work/sim.log" | grep -q 'drop  user'; then
    echo "ok   a clipboard command copied after the hung owner runs"
else
    echo "FAIL a clipboard command copied after the hung owner did not run"
    failed=1
fi
# The client put what the command leaves (":%t" leaves "t") in its place by
# owning the clipboard: it hands that text over.
sleep 0.3
targets=$(timeout 2 xclip -out -selection clipboard -target TARGETS 2>&1)
if timeout 2 xclip -out -selection clipboard >"$work/left" 2>&1 && [ "$(cat "$work/left")" = t ] &&
    echo "$targets" | grep -q UTF8_STRING; then
    echo "ok   the client's clipboard answers: \"t\", targets $(echo $targets)"
else
    echo "FAIL the client's clipboard: '$(cat "$work/left")', targets '$targets'"
    failed=1
fi

# The selection's owner hangs, the clipboard holds a number: dialling the
# selection says so at once and dials nothing.
printf '%s' '0301250' | xclip -in -selection clipboard >/dev/null 2>&1
start_hog "$work/hog2.out" PRIMARY
sleep 1.1
before=$(lines)
start=$(now_ms)
"$zelpho" --dial-selection 2>"$work/err"
status=$?
took=$(($(now_ms) - start))
if [ "$status" = 1 ] && [ "$took" -lt 1000 ] && grep -q 'nicht lesbar' "$work/err"; then
    echo "ok   --dial-selection with a hung selection: exit 1 after $took ms: $(cat "$work/err")"
else
    echo "FAIL --dial-selection with a hung selection: exit $status after $took ms ($(cat "$work/err"))"
    failed=1
fi
xdotool key ctrl+super+w
sleep 0.5
if tail -n +"$((before + 1))" "$work/sim.log" | grep -q 'make call'; then
    echo "FAIL a number was dialled from a selection that could not be read"
    failed=1
else
    echo "ok   nothing dialled, not even the clipboard's 0301250"
fi
quick_request "hang-up request with a hung selection" 'drop  user "demo"' --hangup

# Once another program selects something, that is dialled.
printf '%s' '030 7777' | xclip -in -selection primary >/dev/null 2>&1
sleep 1.1
quick_request "--dial-selection once the selection changed" 'make call .*number "0307777"' --dial-selection

# The first owner answers late, after N others took the selection over, while
# the read of the last owner (0303333, answering after 120 ms, within the
# bound) is under way. However many owners came between, the last one's text is
# dialled, never the earlier owner's 0301111.
for others in 0 1 6 7 8 15; do
    out="$work/late-$others.out"
    "$late_owner" PRIMARY 0301111 "$others" 0303333 120 >"$out" 2>&1 &
    echo $! >>"$work/pids"
    if ! wait_for "$out" '^answered'; then
        echo "FAIL late_owner with $others owners between: $(cat "$out")"
        failed=1
        continue
    fi
    sleep 1.1
    before=$(lines)
    "$zelpho" --dial-selection 2>"$work/err"
    status=$?
    for _ in $(seq 50); do
        tail -n +"$((before + 1))" "$work/sim.log" | grep -q 'make call' && break
        sleep 0.02
    done
    got=$(tail -n +"$((before + 1))" "$work/sim.log" | grep 'make call' | sed -n 's/.*number "\([0-9]*\)".*/\1/p')
    if [ "$status" = 0 ] && [ "$got" = 0303333 ]; then
        echo "ok   a late answer after $others owners between: the current owner's $got dialled"
    else
        echo "FAIL a late answer after $others owners between: exit $status, dialled '$got' ($(cat "$work/err"))"
        failed=1
    fi
done

# A program that hands over its copy of a command only after 800 ms, beyond
# the 250 ms anyone waits (as on a busy machine): the command still runs, once.
out="$work/slow-clipboard.out"
before=$(lines)
"$late_owner" CLIPBOARD 0300000 0 ':%0306666' 800 >"$out" 2>&1 &
echo $! >>"$work/pids"
if wait_for "$out" '^answered'; then
    for _ in $(seq 30); do
        tail -n +"$((before + 1))" "$work/sim.log" | grep -q 'number "0306666"' && break
        sleep 0.1
    done
    sleep 1
    got=$(tail -n +"$((before + 1))" "$work/sim.log" | grep -c 'make call')
    if [ "$got" = 1 ] && tail -n +"$((before + 1))" "$work/sim.log" | grep -q 'number "0306666"'; then
        echo "ok   a command its program handed over after 800 ms ran once"
    else
        echo "FAIL a command its program handed over after 800 ms: $got calls ($(tail -n +"$((before + 1))" "$work/sim.log"))"
        failed=1
    fi
else
    echo "FAIL late_owner on the clipboard: $(cat "$out")"
    failed=1
fi

# 20 MB on the selection: named as too long, nothing dialled.
# xclip hands the selection to a child of its own once it has read all 20 MB;
# until the child owns it, an earlier owner may still answer (or never), and
# the client would rightly read that instead. Wait, bounded, until xclip's
# own answer to TARGETS is there.
owned=
for _ in 1 2 3; do
    head -c 20000000 /dev/zero | tr '\0' '5' | xclip -in -selection primary >/dev/null 2>"$work/xclip.err"
    for _ in $(seq 30); do
        if timeout 1 xclip -out -selection primary -target TARGETS 2>/dev/null |
            grep -q UTF8_STRING; then
            owned=1
            break 2
        fi
        sleep 0.1
    done
done
[ -n "$owned" ] || echo "note: xclip did not answer for the 20 MB selection: $(cat "$work/xclip.err")"
before=$(lines)
"$zelpho" --dial-selection 2>"$work/err"
status=$?
sleep 0.3
if [ "$status" = 1 ] && grep -q 'zu lang für eine Telefonnummer' "$work/err" &&
    ! tail -n +"$((before + 1))" "$work/sim.log" | grep -q 'make call'; then
    echo "ok   20 MB on the selection: exit 1: $(cat "$work/err")"
else
    echo "FAIL 20 MB on the selection: exit $status ($(cat "$work/err"))"
    failed=1
fi
finish
