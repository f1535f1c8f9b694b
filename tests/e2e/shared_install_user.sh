#!/bin/sh
# The client run by an ordinary user from a program folder that user cannot
# write (as the package installs it): it starts from the administrator's
# settings without asking, and quitting writes the user's own screen file into
# a folder of their own made 0700; the program folder stays as it was.
# Runs as root (it switches to the user nobody with runuser); exits 77
# (skipped) elsewhere or when Xvfb, xdotool or runuser is missing.
# Usage: shared_install_user.sh <folder with zelpho>
set -u
bin=$1
if [ "$(id -u)" != 0 ]; then
    echo "skipped: needs root to run the client as another user"
    exit 77
fi
for tool in Xvfb xdotool runuser; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
work=$(mktemp -d -p /tmp)
chmod 755 "$work"
xvfb_pid=
client_pid=
cleanup() {
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The program folder: root's, readable by all, laid out as an installation
# folder (the client module in modules/: the build folder itself may be closed
# to other users), with the administrator's settings.
mkdir -m 755 "$work/program" "$work/program/modules" "$work/home"
cp "$bin/zelpho" "$work/program/"
cp "$bin/libzelpho-client.so" "$work/program/modules/"
chmod 644 "$work/program/modules/libzelpho-client.so"
"$bin/zelpho-settings" write "$work/program/ZelphoConfig.txt" --installer-defaults Deutsch \
    pub_User=zentrale pub_Port=5104 pub_Orbel1=127.0.0.1 pub_OrbelLine=201 pub_OSXuser=Nein \
    pub_AKZ= || { echo "FAIL the settings file could not be written"; exit 1; }
# The administrator's file beside the program is made readable for all.
[ "$(stat -c %a "$work/program/ZelphoConfig.txt")" = 644 ] ||
    { echo "FAIL the administrator's new file has mode $(stat -c %a "$work/program/ZelphoConfig.txt")"; exit 1; }
chown nobody "$work/home"
before=$(ls -lA --time-style=+%s "$work/program" | md5sum)

# A display of the test's own, open to the other user; kept as it is when
# its last client leaves (see on_xvfb.sh).
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset -ac 3>"$work/display" \
    >/dev/null 2>&1 &
xvfb_pid=$!
display=
for _ in $(seq 100); do
    display=$(head -n 1 "$work/display")
    [ -n "$display" ] && break
    sleep 0.1
done
[ -n "$display" ] || { echo "FAIL Xvfb did not start"; exit 1; }
export DISPLAY=":$display"

runuser -u nobody -- env -i DISPLAY="$DISPLAY" HOME="$work/home" PATH=/usr/bin:/bin \
    "$work/program/zelpho" >"$work/client.log" 2>&1 &
client_pid=$!
failed=0
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zelpho$' | head -n 1)
if [ -z "$window" ]; then
    echo "FAIL the main window never showed"
    cat "$work/client.log"
    exit 1
fi
# The settings were complete: no configuration dialog came up.
if xdotool search --onlyvisible --name '^Zelpho Konfiguration$' >/dev/null 2>&1; then
    echo "FAIL the configuration dialog opened although the administrator's settings are complete"
    failed=1
fi
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool key ctrl+q
for _ in $(seq 50); do
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$client_pid" 2>/dev/null; then
    echo "FAIL the client did not quit (a message box?)"
    exit 1
fi
client_pid=

own="$work/home/.config/Zelpho"
[ "$(stat -c '%a %U' "$own" 2>/dev/null)" = "700 nobody" ] ||
    { echo "FAIL $own is not the user's, mode 700: $(stat -c '%a %U' "$own" 2>&1)"; failed=1; }
[ -s "$own/ZelphoScreen.txt" ] || { echo "FAIL no screen file in $own"; failed=1; }
[ ! -e "$own/ZelphoConfig.txt" ] || { echo "FAIL a settings file was written without a save"; failed=1; }
[ "$(ls -lA --time-style=+%s "$work/program" | md5sum)" = "$before" ] ||
    { echo "FAIL the program folder changed"; ls -la "$work/program"; failed=1; }
[ "$failed" = 0 ] && echo "ok   ordinary user on a shared installation: screen file in $own (0700)"
exit $failed
