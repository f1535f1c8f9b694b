#!/bin/sh
# Press to line on GNOME's keybinding route, in a real headless GNOME Shell
# session as the end-to-end test makes it (tests/e2e/gnome_session.sh), beside
# a bare Qt Core program's start and exit:
#   sh bench/desktop/gnome_shortcut_bench.sh build/bin [rounds]
set -u
bin=$(cd "$1" && pwd)
rounds=${2:-20}
bench=$(cd "$(dirname "$0")" && pwd)
here=$(cd "$bench/../../tests/e2e" && pwd)
. "$here/gnome_session.sh"
start_gnome_shell

"$python" "$bench/gnome_bench.py" "$work" "$bin/bare_core" "$work/app/zelpho" "$rounds" &
extra_pids="$extra_pids $!"
driver=$!
wait_lines "$work/port" . 1 || { echo "the bench's server did not start"; exit 1; }
port=$(cat "$work/port")
prepare_client || exit 1
register_installer_keys
/usr/libexec/gsd-media-keys >"$work/gsd.out" 2>&1 &
extra_pids="$extra_pids $!"
QT_LOGGING_RULES="zelpho.desktop.info=true" "$zelpho" >"$work/client.out" 2>&1 &
client_pid=$!
wait_lines "$work/client.out" "GNOME keybindings: 4 written" 1 ||
    { echo "the client did not write its keybindings"; cat "$work/client.out"; exit 1; }
# GNOME's own part: the same way to a bare Qt Core program that writes a line.
schema=org.gnome.settings-daemon.plugins.media-keys
probe=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/bench-probe/
list=$(gsettings get $schema custom-keybindings)
gsettings set $schema custom-keybindings "${list%]}, '$probe']"
gsettings set $schema.custom-keybinding:$probe name 'bench probe'
gsettings set $schema.custom-keybinding:$probe command "$bin/bare_core $port"
gsettings set $schema.custom-keybinding:$probe binding '<Control><Super>y'
select_text '030 1234'
sleep 1 # GNOME's daemon takes the entries up
touch "$work/go"
wait "$driver"
