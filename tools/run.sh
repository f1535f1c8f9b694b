#!/usr/bin/env bash
# Builds Zelpho and runs the client against a local Orbel server (orbel-sim).
#
#   bash tools/run.sh [--no-setup]
#
# As root it first installs the Debian packages (tools/setup-debian.sh); --no-setup
# skips that. It builds into build/, puts the client into run/ with a settings
# file that points at 127.0.0.1:5104 (written on the first run only, so changes
# made in the configuration dialog stay), starts orbel-sim there, then the client.
# orbel-sim prints every command the client sends, here and in run/orbel-sim.log.
# With no display the client runs under Xvfb. Quitting the client stops orbel-sim.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. tools/packages.sh

read_setup_options "$0" 11 "$@"

say() { printf '== %s\n' "$*"; }
die() {
    printf 'run.sh: %s\n' "$*" >&2
    exit 1
}

if [ "$setup" = yes ]; then
    if [ "$(id -u)" -eq 0 ]; then
        say "Installing the Debian packages (tools/setup-debian.sh)"
        bash tools/setup-debian.sh
    else
        say "Not root: skipping the package installation (tools/setup-debian.sh needs root)"
    fi
fi

say "Building into build/"
cmake -S . -B build -G Ninja
cmake --build build

for program in orbel-sim zelpho zelpho-settings; do
    [ -x "build/bin/$program" ] || die "build/bin/$program is missing after the build."
done

run=$root/run
mkdir -p "$run"
cp -f build/bin/zelpho "$run/zelpho"
if [ -x build/bin/defaults ]; then
    cp -f build/bin/defaults "$run/defaults"
fi

config=$run/ZelphoConfig.txt
if [ -e "$config" ]; then
    say "Keeping run/ZelphoConfig.txt from an earlier run"
else
    say "Writing run/ZelphoConfig.txt (user demo, line 201, server 127.0.0.1:5104)"
    # The installer's default file with the demo's user, server and line,
    # written as the client writes it (owner-only: it may hold passwords later).
    build/bin/zelpho-settings write "$config" --installer-defaults Deutsch \
        pub_User=demo pub_Orbel1=127.0.0.1 pub_OrbelLine=201 pub_OSXuser=Nein
fi

# The server follows the port in the settings, so a port changed in the
# configuration dialog still reaches it.
line_of_config() { awk -v n="$1" 'BEGIN { RS = "\r" } NR == n { print; exit }' "$config"; }
port=$(line_of_config 3)
case $port in
'' | *[!0-9]*) port=5104 ;;
esac
[ "$port" -ge 1 ] && [ "$port" -le 65535 ] || port=5104
server=$(line_of_config 4)
case $server in
127.0.0.1 | localhost) ;;
*) say "Note: the client's settings name the server \"$server\", not 127.0.0.1; orbel-sim listens on 127.0.0.1 only." ;;
esac

log=$run/orbel-sim.log
say "Starting orbel-sim on 127.0.0.1:$port (its output: here and in run/orbel-sim.log)"
marker=0
if [ -e "$log" ]; then marker=$(wc -l <"$log"); fi
build/bin/orbel-sim --listen 127.0.0.1 --port "$port" --log "$log" &
sim=$!
# shellcheck disable=SC2317 # run by the EXIT trap
stop_sim() {
    if kill -0 "$sim" 2>/dev/null; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
        say "orbel-sim stopped"
    fi
}
trap stop_sim EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Up to 5 seconds for the listening line; a port in use ends the sim at once.
for _ in $(seq 50); do
    if tail -n +"$((marker + 1))" "$log" 2>/dev/null | grep -q 'orbel-sim listening on'; then
        break
    fi
    kill -0 "$sim" 2>/dev/null ||
        die "orbel-sim did not start (see above); is port $port in use, perhaps by another orbel-sim?"
    sleep 0.1
done
tail -n +"$((marker + 1))" "$log" | grep -q 'orbel-sim listening on' ||
    die "orbel-sim did not report listening within 5 seconds."

status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null ||
        die "no display (DISPLAY and WAYLAND_DISPLAY are empty) and no xvfb-run: install the package xvfb (tools/setup-debian.sh does)."
    cat <<'EOF'
== No display: DISPLAY and WAYLAND_DISPLAY are empty, so the client runs under Xvfb,
   a virtual X server. No window appears anywhere; orbel-sim's lines below show what
   the client sends. To give it a command, put one on the Xvfb clipboard from
   another terminal with the DISPLAY and XAUTHORITY printed next, for example
     printf ':%%0301234567' | DISPLAY=... XAUTHORITY=... xclip -selection clipboard
   (":%t" hangs up, ":%a" answers). Stop with Ctrl+C. To see the window, run this
   script in a desktop session.
EOF
    # shellcheck disable=SC2016 # expanded by the inner shell, inside Xvfb
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c \
        'echo "== Xvfb: DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY"; exec "$0"' "$run/zelpho" ||
        status=$?
else
    say "Starting the client run/zelpho"
    "$run/zelpho" || status=$?
fi
say "The client ended (exit status $status)"
exit "$status"
