#!/bin/sh
# Keyboard alone, on a virtual X display: the configuration is opened through
# the menu, its password typed, fields filled and saved, and a number dialled,
# all with xdotool key presses; the saved file and the line at orbel-sim show
# it worked. Return and Escape answer the password prompt and the About box.
#
#   keyboard_only.sh BIN
set -u
bin=$1
if ! command -v xdotool >/dev/null 2>&1; then
    echo "skipped: xdotool is not installed"
    exit 77
fi
. "$(dirname "$0")/../on_xvfb.sh"
. "$(dirname "$0")/client_on_sim.sh"
start_sim || exit 1

# Settings that reach no server (port 19, user nobody) and a configuration
# password: the keyboard has to put the right ones in.
config="$work/app/ZelphoConfig.txt"
mkdir "$work/app"
cp "$bin/zelpho" "$work/app/"
"$bin/zelpho-settings" write "$config" --installer-defaults Deutsch pub_User=nobody \
    pub_Port=19 pub_Orbel1=127.0.0.1 pub_OrbelLine=201 pub_OSXuser=Nein pub_AKZ= \
    pub_passwordConfig=geheim || { echo "FAIL the settings file could not be written"; exit 1; }
"$zelpho" >"$work/client.out" 2>&1 &
client_pid=$!

# The newest visible X window with exactly this title (waits up to 10 s).
window() { # title
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
shown() { # title
    window "$1" >/dev/null
}
# True once no visible window has this title (waits up to 5 s).
gone() { # title
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}
# Focuses the window of this title and presses keys there.
keys() { # title keys...
    title=$1
    shift
    id=$(window "$title") || { echo "FAIL no window '$title'"; failed=1; return 1; }
    xdotool windowfocus --sync "$id" 2>/dev/null
    [ $# = 0 ] || xdotool key --delay 60 "$@"
}
check() { # what command...
    what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failed=1; fi
}

main=$(window Zelpho) || { echo "FAIL the main window did not open"; cat "$work/client.out"; exit 1; }

# Escape closes the password prompt; the About box closes with Return.
keys Zelpho alt+e Return
check "the menu opens the password prompt" shown Password
keys Password Escape
check "Escape closes the password prompt" gone Password
# True once N visible windows are titled Zelpho (waits up to 5 s): the main
# window and the About box share the title.
zelpho_windows() { # n
    for _ in $(seq 50); do
        [ "$(xdotool search --onlyvisible --name '^Zelpho$' 2>/dev/null | wc -l)" = "$1" ] &&
            return 0
        sleep 0.1
    done
    return 1
}
keys Zelpho alt+e Right Return
check "the menu opens the About box" zelpho_windows 2
keys Zelpho Return
check "Return closes the About box" zelpho_windows 1

# The configuration: password, then page 1 field by field from the tab bar
# (Orbel 1, Orbel 2, Port, three check boxes, User), page 2 for the password's
# repetition, then on to Abbrechen and Speichern.
keys Zelpho alt+e Return
window Password >/dev/null
xdotool type --delay 40 geheim
keys Password Return
check "the password opens the configuration" shown "Zelpho Konfiguration"
xdotool key --delay 60 Tab Tab Tab ctrl+a
xdotool type --delay 40 "$port"
# Past the five boxes under the port (logins, start minimised, start with the
# session, notifications) to the user.
xdotool key --delay 60 Tab Tab Tab Tab Tab Tab ctrl+a
xdotool type --delay 40 kbuser
xdotool key --delay 60 Tab Tab ctrl+a
xdotool type --delay 40 305
# Page 2: the focus goes to its first field; the repetition is the eighth.
xdotool key --delay 60 ctrl+Tab Tab Tab Tab Tab Tab Tab Tab
xdotool type --delay 40 geheim
xdotool key --delay 60 Tab Tab space
# The box says the settings were saved; Return closes it and the dialog goes.
sleep 0.5
xdotool key Return
check "Save closes the configuration" gone "Zelpho Konfiguration"
# The file's lines end in CR.
holds() { # value
    tr '\r' '\n' <"$config" | grep -qx "$1"
}
check "the file holds the typed port" holds "$port"
check "the file holds the typed user" holds kbuser
check "the file holds the typed line" holds 305

# A dial: the number field has the focus again; Return presses Wahl.
keys Zelpho
xdotool type --delay 40 0301234567
xdotool key Return
expect "a dial typed and sent with the keyboard" 'make call .*kbuser.*line "305".*number "0301234567"'
if grep -q ' answer ' "$work/sim.out"; then
    echo "FAIL nothing but the dial reached the server"
    failed=1
fi
finish
