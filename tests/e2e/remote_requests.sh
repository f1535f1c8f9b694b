#!/bin/sh
# The real program on a virtual X display against orbel-sim on 127.0.0.1: a
# second start forwards its request to the running client and exits with the
# action's status; links; a client killed with SIGKILL; two starts at once;
# eight requests at once; bad peers on the socket; a stopped client; a
# requester still connected past its deadline; a client that takes a request
# and goes away; a folder or a FIFO in the socket's place; no runtime folder,
# and no private folder at all. Every wait has a deadline: a request that
# hangs fails its row instead of holding the suite until ctest's limit.
# Usage: remote_requests.sh <folder with zelpho, its module and orbel-sim>
# Exits 77 (skipped) when Xvfb, xauth or xclip is not installed.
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
# A request ends within 90 s (15 s to be taken, then the action's own limits,
# 60 s at most); one that does not is ended and fails its row (status 124).
bounded() { timeout -k 5 90 "$zelpho" "$@"; }
# Waits for a background child of this shell (not a client) at most $2 s,
# then kills it.
wait_child() { # pid seconds
    (
        sleep "$2"
        kill -9 "$1" 2>/dev/null
    ) &
    watchdog=$!
    wait "$1"
    child_status=$?
    kill "$watchdog" 2>/dev/null
    return $child_status
}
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
# Kills every client outright and waits (at most 5 s) until none is left.
kill_clients() {
    for pid in $(clients); do kill -9 "$pid"; done
    for _ in $(seq 50); do
        [ -z "$(clients)" ] && return 0
        sleep 0.1
    done
    fail "a killed client did not end"
}

# Runs a request; checks its exit status and, for 0, that the sim logged a
# line matching the pattern (new since the run began) within 10 s. A request
# that finds its button not usable yet (within a second of its last press) is
# asked again until it is, for at most 5 s: nothing left then, so nothing is
# sent twice.
lines_before=0
request() { # what status pattern args...
    what=$1 want=$2 pattern=$3
    shift 3
    lines_before=$(wc -l <"$work/sim.log")
    quiet=0
    for _ in $(seq 50); do
        bounded "$@" 2>"$work/err"
        got=$?
        # Quiet: the same request of a shortcut's command within 600 ms of
        # the one before, taken as that press repeated; asked again after a
        # longer pause.
        if [ "$got" = 1 ] && [ ! -s "$work/err" ] && [ "$quiet" -lt 3 ]; then
            quiet=$((quiet + 1))
            sleep 0.7
            continue
        fi
        [ "$got" = 1 ] && grep -q 'not usable\|another action' "$work/err" || break
        sleep 0.1
    done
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
        if ! sim_got "$pattern"; then
            fail "$what: the server did not get $pattern"
            return
        fi
    elif [ "$(wc -l <"$work/sim.log")" != "$lines_before" ] &&
        tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -q '#[0-9]* \(make call\|answer\|drop\) '; then
        fail "$what: a line left although the status says none did"
        return
    fi
    echo "ok   $what (exit $got)"
}

# Waits (at most 10 s) until the sim logged a line matching the pattern since
# $lines_before.
sim_got() { # pattern
    for _ in $(seq 100); do
        tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -q "$1" && return 0
        sleep 0.1
    done
    return 1
}

# Runs a bundle until its button is usable (exit 1 means nothing left; at
# most 5 s), then waits for its line at the server.
bundle() { # what name pattern
    lines_before=$(wc -l <"$work/sim.log")
    for _ in $(seq 10); do
        timeout -k 5 90 "$bin/$2.workflow/Contents/bin/$2" && break
        sleep 0.7 # longer than a repeat of the same press
    done
    sim_got "$3" && echo "ok   $1" || fail "$1: the server got no $3"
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
request "answer" 0 'answer  user "demo"' --answer
# A second answer right behind the first is the same press (a shortcut key
# held down runs the command on every auto-repeat): nothing is sent, nothing
# is said.
sleep 1.1 # the answer button is usable again, the press above is over
lines_before=$(wc -l <"$work/sim.log")
bounded --answer 2>/dev/null
bounded --answer 2>"$work/err"
repeat=$?
sim_got '#[0-9]* answer'
answers=$(tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -c '#[0-9]* answer')
[ "$repeat" = 1 ] && [ ! -s "$work/err" ] && [ "$answers" = 1 ] &&
    echo "ok   answer again at once: the same press (exit 1, quiet)" ||
    fail "answer again at once: exit $repeat ($(cat "$work/err")), $answers answers"
# The same typed at a terminal: a person is told why nothing happened.
sleep 1.1
lines_before=$(wc -l <"$work/sim.log")
timeout -k 5 60 script -qefc "'$zelpho' --answer; '$zelpho' --answer; echo \"status \$?\"" \
    /dev/null >"$work/tty" 2>&1
sim_got '#[0-9]* answer'
answers=$(tail -n +"$((lines_before + 1))" "$work/sim.log" | grep -c '#[0-9]* answer')
grep -q '^status 1' "$work/tty" && grep -q 'nothing was sent: the same request came just before' "$work/tty" &&
    [ "$answers" = 1 ] &&
    echo "ok   answer again at once from a terminal: exit 1, and it says why" ||
    fail "answer again at once from a terminal: $answers answers, it printed: $(cat "$work/tty")"
# Two dials of a text (a script's, a link's) right behind each other never
# both go out: the second finds the button disabled. The client is held (SIGSTOP) until both wait in its
# queue, so they meet it back to back however slowly processes start; when
# the first also finds the button still disabled from the dial before, the
# pair is tried again (at most three times).
queued() { # how many connections wait in the socket's queue
    ss -xlH src "$sock" 2>/dev/null | awk '{ print $3; exit }'
}
pair=
for _ in 1 2 3; do
    client=$(clients | head -n 1)
    kill -STOP "$client"
    bounded --dial 0301111 2>"$work/err-a" &
    a=$!
    for _ in $(seq 100); do [ "$(queued)" = 1 ] && break; sleep 0.05; done
    bounded --dial 0302222 2>"$work/err-b" &
    b=$!
    for _ in $(seq 100); do [ "$(queued)" = 2 ] && break; sleep 0.05; done
    kill -CONT "$client"
    wait "$a"; sa=$?
    wait "$b"; sb=$?
    pair="$sa $sb"
    [ "$sb" = 0 ] && break
    [ "$sa" = 0 ] && [ "$sb" = 1 ] && break
done
if [ "$pair" = "0 1" ] && grep -q 'not usable' "$work/err-b"; then
    echo "ok   dial again at once: the button is not usable (exit 1: $(cat "$work/err-b"))"
else
    fail "dial twice at once: exit $pair ($(cat "$work/err-a") / $(cat "$work/err-b"))"
fi
request "hang up" 0 'drop  user "demo".*line "201"' --hangup
request "tel: link" 0 'make call .*number "+49301234567"' 'tel:+49%2030%201234-56;ext=7'
request "link with a line break" 2 '' 'tel:+4930%0D%0Adrop##demo##201'
request "link with letters" 2 '' 'callto:someone'
request "usage error" 2 '' --dial
request "nothing to dial" 1 '' --dial 'abc'
put primary '030 1234-56'
request "dial the selection" 0 'make call .*number "030123456"' --dial-selection
put clipboard '+49 89 777'
request "dial the clipboard" 0 'make call .*number "+4989777"' --dial-clipboard

# The service bundles hand their request to the running client and leave
# the clipboard as the user had it.
put clipboard 'the user copied this'
bundle "the answer bundle" ZelphoAbheben 'answer  user "demo"'
put primary '030 5555'
bundle "the dial bundle" ZelphoWaehlen 'make call .*number "0305555"'
clip=$(xclip -out -selection clipboard 2>/dev/null)
[ "$clip" = 'the user copied this' ] && echo "ok   bundles go to the running client; clipboard untouched" ||
    fail "the bundles changed the clipboard to '$clip'"

# A number longer than any there is, on the selection: refused, nothing sent.
put primary "$(printf '%070d' 0 | tr 0 7)"
request "seventy digits on the selection" 1 '' --dial-selection
grep -q '64' "$work/err" || fail "the refusal names no bound: $(cat "$work/err")"

# Output to a pipe that is read to its end: the command returns (the client
# it may have started does not hold the pipe).
out=$(bounded --version 2>&1) || fail "--version failed"
case "$out" in "Zelpho "*) echo "ok   --version: $out" ;; *) fail "--version printed '$out'" ;; esac
bounded --help >/dev/null 2>&1 || fail "--help failed"

# A plain second start brings the window up and ends.
xdotool search --name '^Zelpho$' windowminimize >/dev/null 2>&1
bounded 2>"$work/err"
[ $? = 0 ] || fail "a second plain start: exit $? ($(cat "$work/err"))"
[ "$(clients | wc -l)" = 1 ] || fail "a second plain start left $(clients | wc -l) clients"
echo "ok   a second plain start ends at once"

# The server down: nothing sent, exit 1 after the action's own limit.
kill "$sim_pid"
wait_child "$sim_pid" 5 2>/dev/null
request "dial with the server down" 1 '' --dial 0301234
start_sim "$port" || exit 1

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
time.sleep(60)
PY
bad_pid=$!
echo "$bad_pid" >>"$work/pids"
sleep 0.3
request "hang up beside bad peers" 0 'drop  user "demo"' --hangup
# Served while the peers were still there (they stay for a minute).
kill -0 "$bad_pid" 2>/dev/null && echo "ok   the request was served beside the bad peers" ||
    fail "the request was served only after the bad peers had gone"
kill "$bad_pid"
wait_child "$bad_pid" 5 2>/dev/null
request "dial after the bad peers" 0 'make call .*number "0301234"' --dial 0301234
[ "$(clients | wc -l)" = 1 ] || fail "bad peers changed the number of clients"

# SIGKILL: the next start finds nothing in its way.
kill_clients
[ -e "$sock" ] && echo "ok   the killed client left its socket behind"
request "dial after SIGKILL starts a new client" 0 'make call .*number "0301234"' --dial 0301234
[ "$(clients | wc -l)" = 1 ] || fail "after SIGKILL: $(clients | wc -l) clients"

# Two starts at the same moment, twice over: exactly one client, and both end.
for round in 1 2; do
    kill_clients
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
# And eight requests at once with no client: one client, every one read and
# answered (sent, the button not usable right behind another, or the same
# request right behind the same one: a repeat of its press, quiet).
put clipboard '+49 89 777'
for round in 1 2 3; do
    kill_clients
    pids=
    for i in 1 2 3 4 5 6 7 8; do
        case $i in
        1 | 5) args=--hangup ;; 2 | 6) args=--answer ;; 3 | 7) args=--dial-clipboard ;;
        *) args="--dial 030$i" ;;
        esac
        # shellcheck disable=SC2086
        bounded $args 2>"$work/err$i" &
        pids="$pids $!"
    done
    i=0
    answered=0
    for pid in $pids; do
        i=$((i + 1))
        wait "$pid"
        st=$?
        if [ "$st" = 0 ] || { [ "$st" = 1 ] && { grep -q 'not usable\|another action' "$work/err$i" ||
            [ ! -s "$work/err$i" ]; }; }; then
            answered=$((answered + 1))
        else
            fail "eight requests at once, round $round: request $i exit $st ($(cat "$work/err$i"))"
        fi
    done
    remember_clients
    [ "$(clients | wc -l)" = 1 ] || fail "eight requests at once: $(clients | wc -l) clients"
    [ "$answered" = 8 ] && echo "ok   eight requests at once, round $round: one client, all answered"
done

# A stopped client (SIGSTOP) while a request waits: the requester gives up
# after its 15 s and says nothing was sent, and the client, once it goes on,
# does not place that call.
client=$(clients | head -n 1)
kill -STOP "$client"
lines_before=$(wc -l <"$work/sim.log")
bounded --dial 0301888 2>"$work/err-stopped"
st=$?
kill -CONT "$client"
[ "$st" = 1 ] && grep -q 'nothing was sent' "$work/err-stopped" ||
    fail "a stopped client: exit $st ($(cat "$work/err-stopped"))"
# Requests are taken in order: once this one's line is at the server, the
# one before it has been dealt with.
request "hang up once the client goes on" 0 'drop  user "demo"' --hangup
if grep -q '0301888' "$work/sim.log"; then
    fail "a stopped client placed the call its requester had given up on"
else
    echo "ok   a stopped client: nothing was sent, and nothing was sent later ($(cat "$work/err-stopped"))"
fi

# A requester still connected when its deadline passes (the client was
# stopped meanwhile) learns that the request was taken too late, and the
# client does not act on it.
client=$(clients | head -n 1)
kill -STOP "$client"
python3 - "$sock" >"$work/late" 2>&1 <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
# The deadline is a point on the monotonic clock every process shares.
until = int(time.monotonic() * 1000) + 300
s.sendall(b"zelpho1 dial 0301999 until=%d\n" % until)
print("sent", flush=True)
s.settimeout(20)
got = b""
while True:
    part = s.recv(4096)
    if not part:
        break
    got += part
print(repr(got), flush=True)
PY
late=$!
wait_for "$work/late" sent
sleep 0.6
kill -CONT "$client"
wait_child "$late" 30
if grep -q "taken.n1 the request came after its requester's deadline" "$work/late" &&
    request "hang up after the late request" 0 'drop  user "demo"' --hangup &&
    ! grep -q '0301999' "$work/sim.log"; then
    echo "ok   a request past its deadline, its requester still connected: not acted on"
else
    fail "a request past its deadline: $(cat "$work/late")"
fi

# A folder where the socket belongs: a request fails at once and says why;
# a plain start runs the client and says that requests cannot reach it.
kill_clients
rm -f "$sock"
mkdir "$sock"
start=$(date +%s%N)
bounded --answer 2>"$work/err"
st=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$st" = 1 ] && grep -q 'is a folder' "$work/err" && [ "$took" -lt 2000 ] &&
    echo "ok   a folder at the socket's name: exit 1 in $took ms ($(cat "$work/err"))" ||
    fail "a folder at the socket's name: exit $st after $took ms ($(cat "$work/err"))"
"$zelpho" >/dev/null 2>"$work/err" &
echo $! >>"$work/pids"
for _ in $(seq 100); do
    [ "$(xdotool search --onlyvisible --name '^Zelpho$' 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.1
done
remember_clients
grep -q 'cannot reach' "$work/err" && [ "$(xdotool search --onlyvisible --name '^Zelpho$' | wc -l)" -ge 2 ] &&
    echo "ok   the client says in its window that other programs cannot reach it" ||
    fail "the client did not say that requests cannot reach it ($(cat "$work/err"))"
kill_clients
rmdir "$sock"

# A FIFO in the socket's place is named as one. For the service bundles
# (--no-start) no client can be reached, so they take their own way (status
# 3); a plain request says nothing was sent.
mkfifo "$sock"
bounded --answer 2>"$work/err"
st=$?
bounded --no-start --dial-clipboard 2>"$work/err-no-start"
st_no_start=$?
[ "$st" = 1 ] && grep -q 'is a FIFO' "$work/err" && [ "$st_no_start" = 3 ] &&
    grep -q 'is a FIFO' "$work/err-no-start" &&
    echo "ok   a FIFO at the socket's name: named, exit 1, with --no-start 3" ||
    fail "a FIFO at the socket's name: exit $st ($(cat "$work/err")), with --no-start $st_no_start ($(cat "$work/err-no-start"))"
rm -f "$sock"

# A client that takes a request and goes away before it answers (it ended
# during the action): a line may have left, so the status is 4, never "nothing
# was sent".
python3 - "$sock" >"$work/taker" 2>&1 <<'PY' &
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1])
s.listen(1)
print("listening", flush=True)
s.settimeout(30)
c, _ = s.accept()
c.settimeout(10)
line = b""
while not line.endswith(b"\n"):
    part = c.recv(4096)
    if not part:
        break
    line += part
c.sendall(b"zelpho1 taken\n")
c.close()
print("took", line.decode().strip(), flush=True)
PY
taker=$!
wait_for "$work/taker" listening
bounded --hangup 2>"$work/err"
st=$?
wait_child "$taker" 10
[ "$st" = 4 ] && grep -q 'not known whether a line was sent' "$work/err" &&
    grep -q 'took zelpho1 hangup until=' "$work/taker" &&
    echo "ok   taken, then the connection closed: exit 4 ($(cat "$work/err"))" ||
    fail "taken, then closed: exit $st ($(cat "$work/err"); $(cat "$work/taker"))"
rm -f "$sock"

# Without a runtime folder the channel lives in the user's cache; with no
# private folder at all a start says why and ends instead of running as a
# second client.
cache="$work/cache"
XDG_RUNTIME_DIR= XDG_CACHE_HOME="$cache" bounded --dial 0301777 2>"$work/err"
st=$?
remember_clients
ls "$cache"/zelpho-*/zelpho.sock >/dev/null 2>&1 && [ "$st" = 0 ] &&
    [ "$(stat -c %a "$cache"/zelpho-*)" = 700 ] &&
    echo "ok   without \$XDG_RUNTIME_DIR: the channel in $(ls -d "$cache"/zelpho-*)" ||
    fail "without \$XDG_RUNTIME_DIR: exit $st ($(cat "$work/err"))"
kill_clients
# Started as a client would be, but ended after 20 s: should it run as a
# client after all, the row fails instead of waiting for it.
XDG_RUNTIME_DIR= XDG_CACHE_HOME=/proc/no-such-folder timeout -k 2 20 "$zelpho" 2>"$work/err" &
pid=$!
echo "$pid" >>"$work/pids"
wait_child "$pid" 30 2>/dev/null
st=$?
remember_clients
[ "$st" = 1 ] && [ -z "$(clients)" ] && grep -q 'cannot start' "$work/err" &&
    echo "ok   no private folder: no client ($(cat "$work/err"))" ||
    fail "no private folder: exit $st, $(clients | wc -l) clients ($(cat "$work/err"))"

[ "$failed" = 0 ] || { echo "--- sim log"; cat "$work/sim.log"; }
exit $failed
