#!/bin/sh
# Quitting while the office directory hangs, as a user meets it on a virtual X
# display: the client searches a directory server that takes the connection
# and never finishes the TLS handshake (ldaps://, and a StartTLS that is
# granted and then never goes on), Control+Q is pressed, and the process ends
# at once whatever the server does, the lock that keeps Zelpho to one client
# with it: a new client starts and `zelpho --dial` reaches it.
# Usage: directory_quit.sh <folder with zelpho, zelpho-settings, orbel-sim>
# Exits 77 (skipped) when Xvfb, xauth, xclip or xdotool is not installed.
set -u
bin=$1
if ! command -v xdotool >/dev/null 2>&1; then
    echo "skipped: xdotool is not installed"
    exit 77
fi
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
export XDG_CONFIG_HOME="$work/config"
start_sim || exit 1
prepare_client || exit 1

# Starts a server that takes connections and holds them without a word
# (silent), or grants StartTLS (an extended response of success to the first
# request) and then says nothing more (starttls); sets $hung_port. It writes
# its port, then "accepted" for each connection, into $work/hung.out.
hung_server() { # silent|starttls
    : >"$work/hung.out"
    python3 -c '
import select, socket, sys
grant = sys.argv[1] == "starttls"
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
held = []
while True:
    ready, _, _ = select.select([s] + held, [], [], 120)
    if not ready:
        break
    for r in ready:
        if r is s:
            c, _ = s.accept()
            held.append(c)
            print("accepted", flush=True)
            continue
        data = r.recv(4096)
        if not data:
            held.remove(r)
            continue
        if not grant or len(data) < 5:
            continue
        msgid = data[2:4 + data[3]]
        oid = b"1.3.6.1.4.1.1466.20037"
        body = b"\x0a\x01\x00\x04\x00\x04\x00\x8a" + bytes([len(oid)]) + oid
        reply = msgid + b"\x78" + bytes([len(body)]) + body
        r.sendall(b"\x30" + bytes([len(reply)]) + reply)
        grant = False
' "$1" >>"$work/hung.out" 2>/dev/null &
    echo $! >>"$work/pids"
    hung_port=
    for _ in $(seq 50); do
        hung_port=$(sed -n '1p' "$work/hung.out")
        [ -n "$hung_port" ] && return 0
        sleep 0.1
    done
    echo "FAIL the hung server did not start"
    exit 1
}

# Starts the client and waits (bounded) for its window; sets $client_pid.
start_window() {
    "$zelpho" >>"$work/client.out" 2>&1 &
    client_pid=$!
    win=
    for _ in $(seq 200); do # 20 s at most, for a loaded machine
        win=$(xdotool search --onlyvisible --name '^Zelpho$' 2>/dev/null | head -n1)
        [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || { echo "FAIL no window"; cat "$work/client.out"; exit 1; }
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    sleep 0.3
}

round() { # what uri starttls
    printf '[LDAP]\nURI=%s\nBase=dc=example,dc=org\nStartTLS=%s\n' "$2" "$3" \
        >"$work/app/ZelphoDirectory.conf"
    start_window
    xdotool type --delay 40 'Anna'
    # The search is under way once the server took its connection.
    for _ in $(seq 50); do
        grep -q accepted "$work/hung.out" && break
        sleep 0.1
    done
    grep -q accepted "$work/hung.out" || { echo "FAIL $1: no connection to the server"; failed=1; }
    sleep 0.3
    start=$(date +%s%N)
    xdotool key ctrl+q
    for _ in $(seq 200); do # 10 s at most
        kill -0 "$client_pid" 2>/dev/null || break
        sleep 0.05
    done
    took=$((($(date +%s%N) - start) / 1000000))
    if kill -0 "$client_pid" 2>/dev/null; then
        echo "FAIL $1: the client still runs $took ms after Control+Q"
        kill -9 "$client_pid"
        failed=1
    elif [ "$took" -lt 2500 ]; then # 1 s, with room for a loaded machine
        echo "ok   $1: the client ended $took ms after Control+Q"
    else
        echo "FAIL $1: the client ended only $took ms after Control+Q"
        failed=1
    fi
    wait "$client_pid" 2>/dev/null

    # The lock went with it: a new start is the client, and a request reaches it.
    start_window
    sleep 1
    if ! kill -0 "$client_pid" 2>/dev/null; then
        echo "FAIL $1: a new start did not become the client"
        failed=1
        return
    fi
    before=$(grep -c 'make call' "$work/sim.out")
    "$zelpho" --dial 0301234 >"$work/dial.out" 2>&1
    status=$?
    for _ in $(seq 100); do
        [ "$(grep -c 'make call' "$work/sim.out")" -gt "$before" ] && break
        sleep 0.1
    done
    if [ "$status" = 0 ] && [ "$(grep -c 'make call' "$work/sim.out")" -gt "$before" ]; then
        echo "ok   $1: zelpho --dial reaches the new client"
    else
        echo "FAIL $1: zelpho --dial (exit $status): $(cat "$work/dial.out")"
        failed=1
    fi
    kill "$client_pid"
    wait "$client_pid" 2>/dev/null
}

hung_server silent
round "ldaps, silent server" "ldaps://127.0.0.1:$hung_port" false
hung_server starttls
round "StartTLS granted, then silent" "ldap://127.0.0.1:$hung_port" true
start_window # finish checks a client runs
finish
