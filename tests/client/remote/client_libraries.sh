#!/bin/sh
# A client started on an X11 session by a user without a directory file and
# without a settings database uses no office directory, no GNOME settings
# and no database, in a session without GNOME's address books (no session
# bus): it must not load OpenLDAP, SASL, a TLS stack, GIO, libebook or
# SQLite, nor the modules that bring them. Read from the maps of
# the running client once its window is shown and its shortcuts are grabbed.
set -u
bin=$1
. "$(dirname "$0")/../../on_xvfb.sh"
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
# A home of its own: no directory file and no settings of the user's.
mkdir "$work/home" "$work/app"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
unset QT_QPA_PLATFORM
cp "$bin/zelpho" "$work/app/"
# Settings the client starts with (its main window, no configuration dialog);
# nobody listens on the server port, and nothing is dialled.
"$bin/zelpho-settings" write "$work/app/ZelphoConfig.txt" --installer-defaults English \
    pub_User=demo pub_Port=19 pub_Orbel1=127.0.0.1 pub_OrbelLine=201 pub_OSXuser=Nein pub_AKZ= ||
    { echo "FAIL the settings file could not be written"; exit 1; }

"$work/app/zelpho" >"$work/client.out" 2>&1 &
pid=$!
shown=
for _ in $(seq 150); do
    if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
        shown=1
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$shown" ]; then
    echo "FAIL the client's window never showed"
    cat "$work/client.out"
    exit 1
fi
# The shortcuts are grabbed and the tray looked for right after the window
# shows; what that loads has come within this second.
sleep 1
sed -n 's|.* \(/.*\.so[.0-9]*\)$|\1|p' "/proc/$pid/maps" | xargs -n1 basename | sort -u \
    >"$work/loaded"
if ! grep -q '^libzelpho-client\.so$' "$work/loaded" ||
    ! grep -q '^libQt6Widgets\.so' "$work/loaded"; then
    echo "FAIL the client's maps do not show its own module and Qt Widgets:"
    cat "$work/loaded"
    exit 1
fi
unneeded=$(grep -E \
    '^lib(ldap|lber|sasl2|gnutls|gio-2\.0|sqlite3|Qt6Network|zelpho-carddav|zelpho-ldap|zelpho-shortcuts|zelpho-settingsdb|zelpho-settings-ui|ebook|edataserver|zelpho-eds)[-.]' \
    "$work/loaded")
if [ -n "$unneeded" ]; then
    echo "FAIL a client without a directory or a database on X11 loads:" $unneeded
    exit 1
fi
echo "ok   the client loads $(wc -l <"$work/loaded") libraries, none of the directory's, GIO or SQLite"
