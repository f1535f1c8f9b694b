#!/bin/sh
# The real program on a virtual X display against orbel-sim on 127.0.0.1: a
# second start forwards its request to the running client and exits with the
# action's status; links; a client killed with SIGKILL; two starts at once;
# bad peers on the socket.
# Usage: remote_requests.sh <folder with zelpho, its module and orbel-sim>
# Exits 77 (skipped) when xvfb-run or xclip is not installed.
set -u
bin=$1
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
# A runtime folder of this test's own: nothing else reaches its client.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
sock="$XDG_RUNTIME_DIR/zelpho.sock"

start_sim || exit 1
# The first request starts the client.
prepare_client || exit 1

failed=0
fail() {
    echo "FAIL $*"
    failed=1
}
# The pids of every client process there is (for the count and the cleanup).
clients() {
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/exe" 2>/dev/null)" = "$zelpho" ] && echo "${p#/proc/}"
    done
}
remember_clients() { clients >>"$work/pids"; }

# Runs a request; checks its exit status and, for 0, that the sim logged a
# line matching the pattern (new since the run began).
lines_before=0
request() { # what status pattern args...
    what=$1 want=$2 pattern=$3
    shift 3
    lines_before=$(wc -l <"$work/sim.log")
    "$zelpho" "$@" 2>"$work/err"
    got=$?
    remember_clients
    if [ "$got" != "$want" ]; then
        fail "$what: exit $got, expected $want ($(cat "$work/err"))"
        return
    fi
    if [ "$want" != 0 ] && [ ! -s "$work/err" ]; then
        fail "$what: exit $got without a word on stderr"
        return
    fi
    if [ -n "$pattern" ]; then
        if ! tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -q "$pattern"; then
            fail "$what: the server did not get $pattern"
            return
        fi
    elif [ "$(wc -l <"$work/sim.log")" != "$lines_before" ] &&
        tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -q 'make call\|answer\|drop'; then
        fail "$what: a line left although the status says none did"
        return
    fi
    echo "ok   $what (exit $got)"
}

# Puts text on a selection and waits (at most 2 s) until the background xclip
# serves it, so the client cannot read what was there before.
put() { # selection text
    printf '%s' "$2" | xclip -in -selection "$1" >/dev/null 2>&1
    for _ in $(seq 20); do
        [ "$(xclip -out -selection "$1" 2>/dev/null)" = "$2" ] && return 0
        sleep 0.1
    done
    fail "xclip did not take the $1 selection"
}

# No client yet: --no-start says so and starts none.
request "--no-start without a client" 3 '' --no-start --answer
[ "$(clients | wc -l)" = 0 ] || fail "--no-start started a client"

# No client yet: the request starts one, waits for it and is still answered.
request "dial starts the client" 0 'make call .*number "+4930123456"' --dial '+49 (0)30 1234-56'
[ "$(clients | wc -l)" = 1 ] || fail "one client after the first request: $(clients | wc -l)"
sleep 1.1 # the dial button is usable again a second after a dial
request "answer" 0 'answer  user "demo"' --answer
# A second answer right behind the first finds the button disabled (it is
# usable again at its timer's next tick, so one pair in a row may straddle
# a tick: a second pair cannot, too).
second=
for _ in 1 2; do
    "$zelpho" --answer 2>/dev/null
    "$zelpho" --answer 2>"$work/err"
    second=$?
    [ "$second" = 1 ] && break
    sleep 1.1
done
[ "$second" = 1 ] && grep -q 'not usable' "$work/err" &&
    echo "ok   answer again at once: the button is not usable (exit 1: $(cat "$work/err"))" ||
    fail "answer again at once: exit $second ($(cat "$work/err"))"
sleep 1.1
request "hang up" 0 'drop  user "demo".*line "201"' --hangup
sleep 1.1
request "tel: link" 0 'make call .*number "+49301234567"' 'tel:+49%2030%201234-56;ext=7'
sleep 1.1
request "link with a line break" 2 '' 'tel:+4930%0D%0Adrop##demo##201'
request "link with letters" 2 '' 'callto:someone'
request "usage error" 2 '' --dial
request "nothing to dial" 1 '' --dial 'abc'
sleep 1.1
put primary '030 1234-56'
request "dial the selection" 0 'make call .*number "030123456"' --dial-selection
sleep 1.1
put clipboard '+49 89 777'
request "dial the clipboard" 0 'make call .*number "+4989777"' --dial-clipboard
sleep 1.1

# The service bundles hand their request to the running client and leave
# the clipboard as the user had it.
put clipboard 'the user copied this'
lines_before=$(wc -l <"$work/sim.log")
"$bin/ZelphoAbheben.workflow/Contents/bin/ZelphoAbheben" || fail "the answer bundle failed"
tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -q 'answer  user "demo"' ||
    fail "the answer bundle: the server got no answer"
sleep 1.1
put primary '030 5555'
"$bin/ZelphoWaehlen.workflow/Contents/bin/ZelphoWaehlen" || fail "the dial bundle failed"
tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -q 'make call .*number "0305555"' ||
    fail "the dial bundle: the server got no call"
clip=$(xclip -out -selection clipboard 2>/dev/null)
[ "$clip" = 'the user copied this' ] && echo "ok   bundles go to the running client; clipboard untouched" ||
    fail "the bundles changed the clipboard to '$clip'"
sleep 1.1

# Output to a pipe that is read to its end: the command returns (the client
# it may have started does not hold the pipe).
out=$("$zelpho" --version 2>&1) || fail "--version failed"
case "$out" in "Zelpho "*) echo "ok   --version: $out" ;; *) fail "--version printed '$out'" ;; esac
"$zelpho" --help >/dev/null 2>&1 || fail "--help failed"

# A plain second start brings the window up and ends.
xdotool search --name '^Zelpho$' windowminimize >/dev/null 2>&1
"$zelpho" 2>"$work/err"
[ $? = 0 ] || fail "a second plain start: exit $? ($(cat "$work/err"))"
[ "$(clients | wc -l)" = 1 ] || fail "a second plain start left $(clients | wc -l) clients"
echo "ok   a second plain start ends at once"

# The server down: nothing sent, exit 1 after the action's own limit.
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null
request "dial with the server down" 1 '' --dial 0301234
start_sim "$port" || exit 1
sleep 1.1

# Bad peers on the socket change nothing and never block the window.
python3 - "$sock" <<'PY' &
import os, socket, sys, time
path = sys.argv[1]
def conn():
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    return s
peers = []
a = conn(); a.sendall(b"\x00\xff garbage \r\n"); peers.append(a)
b = conn(); peers.append(b)                           # silent
c = conn(); c.sendall(b"zelpho1 dial 030"); c.close() # half-way
d = conn()
try:
    d.sendall(os.urandom(10 * 1024 * 1024))            # 10 MB, no line break
except OSError:
    pass
peers.append(d)
time.sleep(3)
PY
bad_pid=$!
sleep 0.3
start=$(date +%s%N)
request "hang up beside bad peers" 0 'drop  user "demo"' --hangup
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$took" -lt 1500 ] || fail "the request beside bad peers took $took ms"
wait "$bad_pid"
sleep 1.1
request "dial after the bad peers" 0 'make call .*number "0301234"' --dial 0301234
[ "$(clients | wc -l)" = 1 ] || fail "bad peers changed the number of clients"

# SIGKILL: the next start finds nothing in its way.
for pid in $(clients); do kill -9 "$pid"; done
sleep 0.2
[ -e "$sock" ] && echo "ok   the killed client left its socket behind"
request "dial after SIGKILL starts a new client" 0 'make call .*number "0301234"' --dial 0301234
[ "$(clients | wc -l)" = 1 ] || fail "after SIGKILL: $(clients | wc -l) clients"

# Two starts at the same moment, twice over: exactly one client, and both end.
for round in 1 2; do
    for pid in $(clients); do kill -9 "$pid"; done
    sleep 0.2
    "$zelpho" >/dev/null 2>&1 &
    first=$!
    "$zelpho" >/dev/null 2>&1 &
    second=$!
    echo "$first $second" >>"$work/pids"
    for _ in $(seq 100); do
        [ "$(clients | wc -l)" = 1 ] && ! kill -0 "$first" 2>/dev/null && break
        [ "$(clients | wc -l)" = 1 ] && ! kill -0 "$second" 2>/dev/null && break
        sleep 0.1
    done
    sleep 0.5
    remember_clients
    n=$(clients | wc -l)
    [ "$n" = 1 ] && echo "ok   two starts at once, round $round: one client" ||
        fail "two starts at once, round $round: $n clients"
done
# And two requests at once with no client: one client, both answered.
put clipboard '+49 89 777'
for pid in $(clients); do kill -9 "$pid"; done
sleep 0.2
"$zelpho" --hangup 2>"$work/err1" &
r1=$!
"$zelpho" --dial-clipboard 2>"$work/err2" &
r2=$!
wait "$r1"; s1=$?
wait "$r2"; s2=$?
remember_clients
[ "$(clients | wc -l)" = 1 ] || fail "two requests at once: $(clients | wc -l) clients"
[ "$s1" = 0 ] && [ "$s2" = 0 ] && echo "ok   two requests at once: both sent" ||
    fail "two requests at once: exit $s1 ($(cat "$work/err1")) and $s2 ($(cat "$work/err2"))"

[ "$failed" = 0 ] || { echo "--- sim log"; cat "$work/sim.log"; }
exit $failed
