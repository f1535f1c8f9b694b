# Sourced by the end-to-end scripts, after on_xvfb.sh: a work folder, orbel-sim
# on a free port of 127.0.0.1, the client from a folder of its own pointed at
# it, and a wait for what the sim receives. Expects $bin (the build's bin
# folder). Everything started here is stopped on exit, and so are the pids a
# script adds to $extra_pids or writes into "$work/pids" (killed outright).
work=$(mktemp -d)
sim_pid=
client_pid=
extra_pids=
cleanup() {
    for pid in $(cat "$work/pids" 2>/dev/null); do
        kill -9 "$pid" 2>/dev/null
    done
    for pid in $client_pid $extra_pids $sim_pid; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The client must reach the X display's clipboard, not a private one.
unset QT_QPA_PLATFORM

# Starts orbel-sim on the given port (a free one by default) and sets $port;
# its log is $work/sim.log.
start_sim() { # [port]
    "$bin/orbel-sim" --port "${1:-0}" --far-end-delay 100 --log "$work/sim.log" \
        >"$work/sim.out" 2>&1 &
    sim_pid=$!
    port=
    for _ in $(seq 50); do
        port=$(sed -n '1s/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
        [ -n "$port" ] && return 0
        sleep 0.1
    done
    echo "FAIL orbel-sim did not start"
    return 1
}

# The client runs from a folder of its own ($zelpho), with settings that point
# at the sim: user demo, line 201, configured-user login, no dialling rules.
# Further KEY=VALUE arguments (zelpho-settings) are set as well.
zelpho="$work/app/zelpho"
prepare_client() { # [KEY=VALUE ...]
    mkdir "$work/app"
    cp "$bin/zelpho" "$work/app/"
    if ! "$bin/zelpho-settings" write "$work/app/ZelphoConfig.txt" --installer-defaults Deutsch \
        pub_User=demo pub_Port="$port" pub_Orbel1=127.0.0.1 pub_OrbelLine=201 pub_OSXuser=Nein \
        pub_AKZ= "$@"; then
        echo "FAIL the settings file could not be written"
        return 1
    fi
}
start_client() { # [KEY=VALUE ...]
    prepare_client "$@" || return 1
    "$zelpho" >"$work/client.out" 2>&1 &
    client_pid=$!
}

# Registers a shortcut as the installer does, through the build's `defaults`:
# Control+Command and the key of the letter code (57 is W).
register() { # bundle letter-code
    PATH="$bin:$PATH" sh -c "defaults write pbs NSServicesStatus -dict-add  '\"(null) - $1 - runWorkflowAsService\"' '{ \"key_equivalent\" =\"^@\\U00$2\"; }'" ||
        { echo "FAIL defaults did not take $1"; exit 1; }
}
# The installer's four: Control+Command W, A, T and Z.
register_installer_keys() {
    register ZelphoWaehlen 57
    register ZelphoAbheben 41
    register ZelphoTrennen 54
    register ZelphoClipboard 5A
}

# Waits up to ten seconds until FILE holds a line matching PATTERN.
wait_for() { # file pattern
    for _ in $(seq 100); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

failed=0
# Waits up to ten seconds for the sim to log a line matching the pattern.
expect() { # what pattern
    for _ in $(seq 100); do
        if grep -q "$2" "$work/sim.out"; then
            echo "ok   $1"
            return
        fi
        sleep 0.1
    done
    echo "FAIL $1: the server never got it"
    failed=1
}

# Ends the test: fails when the client is gone, shows the sim's output on failure.
finish() {
    if ! kill -0 "$client_pid" 2>/dev/null; then
        echo "FAIL the client is gone"
        cat "$work/client.out"
        failed=1
    fi
    if [ "$failed" != 0 ]; then
        cat "$work/client.out" 2>/dev/null
        cat "$work/sim.out"
    fi
    exit $failed
}
