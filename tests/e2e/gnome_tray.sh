#!/bin/sh
# The tray in a real GNOME Shell session (headless, Wayland, its Xwayland for
# the client, as the client's own platform choice takes it) with Debian's
# AppIndicator extension as the tray host: `zelpho --hidden` starts with no
# window in sight and its icon registered with the extension's
# StatusNotifierWatcher; the icon's menu, read and clicked over
# com.canonical.dbusmenu as the host does, answers a call at orbel-sim on
# 127.0.0.1, shows and hides the window; a second `--hidden` leaves it hidden,
# a plain second start shows it; Quit ends the client. Before all that, the
# client is started while the watcher has no host yet (a desktop still
# starting): its icon comes when the host does.
# Last, the dialog's "Mit der Sitzung starten" writes the autostart entry and
# its command starts the client as the session would.
# Usage: gnome_tray.sh <folder with zelpho, its modules, orbel-sim, session_start_test>
# Exits 77 (skipped) when a package it needs is not installed.
set -u
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
extension=ubuntu-appindicators@ubuntu.com
if [ ! -d "/usr/share/gnome-shell/extensions/$extension" ]; then
    echo "skipped: gnome-shell-extension-appindicator is not installed"
    exit 77
fi
for tool in xdotool xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done

. "$here/gnome_session.sh"
export QT_LOGGING_RULES="zelpho.tray.info=true;zelpho.desktop.info=true"
tray() { "$python" "$here/tray_menu.py" "$@"; }
# The main window's X id while it is in sight (mapped, its WM_STATE Normal:
# neither minimised nor hidden), else nothing.
shown() {
    id=$(xdotool search --onlyvisible --classname '^zelpho$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && [ "$(wm_state "$id")" = Normal ] && echo "$id"
}
# Waits up to five seconds for `shown` to say something (want=1) or nothing (0).
wait_shown() { # want
    for _ in $(seq 50); do
        if [ -n "$(shown)" ]; then [ "$1" = 1 ] && return 0; else [ "$1" = 0 ] && return 0; fi
        sleep 0.1
    done
    return 1
}
watcher_has() { # pid
    tray items 2>/dev/null | while read -r item; do
        service=${item%%[@/]*}
        owner=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.GetConnectionUnixProcessID "$service" 2>/dev/null)
        case "$owner" in "(uint32 $1,)") echo "$item" ;; esac
    done | head -n 1
}
wait_item() { # pid
    for _ in $(seq 100); do
        item=$(watcher_has "$1")
        [ -n "$item" ] && return 0
        sleep 0.1
    done
    return 1
}

wm_state() { # window
    xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: *//p'
}
client_window() { xdotool search --classname '^zelpho$' 2>/dev/null | head -n 1; }

start_sim || exit 1
prepare_client || exit 1
start_gnome_shell

# "Beim Start minimiert" (pub_MinimiertStarten) starts the window minimised,
# also where the window manager maps a new window normal whatever it asks.
"$bin/zelpho-settings" write "$work/app/ZelphoConfig.txt" --installer-defaults Deutsch \
    pub_User=demo pub_Port="$port" pub_Orbel1=127.0.0.1 pub_OrbelLine=201 pub_OSXuser=Nein \
    pub_AKZ= pub_MinimiertStarten=Ja || { echo "FAIL the settings file could not be written"; exit 1; }
"$zelpho" >"$work/client0.out" 2>&1 &
client_pid=$!
state=
for _ in $(seq 100); do
    id=$(client_window)
    [ -n "$id" ] && state=$(wm_state "$id")
    [ "$state" = Iconic ] && break
    sleep 0.1
done
[ "$state" = Iconic ] && echo "ok   \"Beim Start minimiert\" starts minimised" ||
    { echo "FAIL \"Beim Start minimiert\": the window's state is '$state'"; failed=1; }
kill "$client_pid"
wait "$client_pid" 2>/dev/null
rm -rf "$work/app"
prepare_client || exit 1

# No tray host yet (the extension off, as on a GNOME without it): --hidden
# minimises, as nothing would bring a hidden window back.
"$zelpho" --hidden >"$work/client.out" 2>&1 &
client_pid=$!
state=
for _ in $(seq 100); do
    id=$(client_window)
    [ -n "$id" ] && state=$(wm_state "$id")
    [ "$state" = Iconic ] && break
    sleep 0.1
done
[ "$state" = Iconic ] && echo "ok   without a tray host --hidden minimises" ||
    { echo "FAIL without a tray host the window's state is '$state'"; failed=1; }
# Started again at once: shown, and it stays in sight (the minimising of the
# start is over).
"$zelpho" || { echo "FAIL a second start failed"; failed=1; }
wait_shown 1 && sleep 1 && [ -n "$(shown)" ] &&
    echo "ok   a second start right after shows the window, and it stays" ||
    { echo "FAIL right after the start a second start left '$(wm_state "$(client_window)")'"; failed=1; }
# Minimised again for what follows, as the user does.
xdotool windowminimize "$(client_window)" 2>/dev/null
for _ in $(seq 50); do [ "$(wm_state "$(client_window)")" = Iconic ] && break; sleep 0.1; done

# The user turns the extension on: its watcher comes, with its host, and the
# client's icon with them (Qt was not asked before: it would keep its "no").
gsettings set org.gnome.shell disable-extension-version-validation true
gsettings set org.gnome.shell enabled-extensions "['$extension']"
if wait_item "$client_pid"; then
    echo "ok   the icon registered with the extension's watcher when it came: $item"
else
    echo "FAIL the client's icon never registered; watcher lists: $(tray items 2>&1)"
    tail -5 "$work/shell.out"
    cat "$work/client.out"
    exit 1
fi
labels=$(tray labels "$item" | tr '\n' '|')
[ "$labels" = "Zwischenablage wählen|Abheben|Trennen|Fenster zeigen/verbergen|Konfiguration|Beenden|" ] &&
    echo "ok   its menu over com.canonical.dbusmenu: $labels" ||
    { echo "FAIL the menu reads '$labels'"; failed=1; }

tray click "$item" "Fenster zeigen/verbergen" || failed=1
wait_shown 1 && echo "ok   the menu's show entry shows the minimised window" ||
    { echo "FAIL the window did not show: state '$(wm_state "$(client_window)")'"; xprop -id "$(client_window)" _NET_WM_STATE WM_STATE; failed=1; }
tray click "$item" "Fenster zeigen/verbergen" || failed=1
if wait_shown 0 && [ -z "$(wm_state "$(client_window)")" ] ||
    [ "$(wm_state "$(client_window)")" = Withdrawn ]; then
    echo "ok   with the host there, hide hides to the tray"
else
    echo "FAIL hidden: in sight '$(shown)', state '$(wm_state "$(client_window)")'"
    failed=1
fi

# The extension turned off while the window is in the tray: it comes back
# minimised; turned on again, the icon comes back.
gsettings set org.gnome.shell enabled-extensions "[]"
state=
for _ in $(seq 100); do
    state=$(wm_state "$(client_window)")
    [ "$state" = Iconic ] && break
    sleep 0.1
done
[ "$state" = Iconic ] && echo "ok   the tray gone, the hidden window comes back minimised" ||
    { echo "FAIL the tray gone, the window's state is '$state'"; failed=1; }
gsettings set org.gnome.shell enabled-extensions "['$extension']"
if wait_item "$client_pid"; then
    echo "ok   the tray back, the icon registers again: $item"
else
    echo "FAIL the icon did not come back; watcher lists: $(tray items 2>&1)"
    exit 1
fi
# Into the tray again: shown from minimised, then hidden.
tray click "$item" "Fenster zeigen/verbergen" || failed=1
wait_shown 1 || { echo "FAIL the window did not show from minimised"; failed=1; }
tray click "$item" "Fenster zeigen/verbergen" || failed=1
wait_shown 0 || { echo "FAIL the window did not go into the tray again"; failed=1; }

tray click "$item" "Abheben" || failed=1
expect "the menu's answer entry reaches the server" 'answer  user "demo"'

"$zelpho" --hidden
sleep 0.5
[ -z "$(shown)" ] && echo "ok   --hidden leaves a running client hidden" ||
    { echo "FAIL --hidden showed the running client"; failed=1; }
"$zelpho" || { echo "FAIL a second start failed"; failed=1; }
wait_shown 1 && echo "ok   a second start shows the hidden window" ||
    { echo "FAIL a second start did not show the window"; failed=1; }
# And from minimised (the window's own minimise button, as the user does).
xdotool windowminimize "$(shown)" 2>/dev/null
for _ in $(seq 50); do [ "$(wm_state "$(client_window)")" = Iconic ] && break; sleep 0.1; done
[ "$(wm_state "$(client_window)")" = Iconic ] || { echo "FAIL the window did not minimise"; failed=1; }
"$zelpho" || { echo "FAIL a second start failed"; failed=1; }
wait_shown 1 && echo "ok   a second start shows the minimised window" ||
    { echo "FAIL a second start left the window '$(wm_state "$(client_window)")'"; failed=1; }

tray click "$item" "Beenden" || failed=1
for _ in $(seq 50); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$client_pid" 2>/dev/null && { echo "FAIL Quit left the client running"; failed=1; } ||
    echo "ok   the menu's quit ends the client"
wait "$client_pid" 2>/dev/null

# "Mit der Sitzung starten" checked in the dialog writes the autostart entry;
# its command, run as the session's autostart runs it with the host there:
# never in sight, the icon at once, a request served at once.
APP_DIR="$work/app" QT_QPA_PLATFORM=offscreen "$bin/session_start_test" writeEntryFor \
    >"$work/dialog.out" 2>&1 || { echo "FAIL the dialog did not write the entry"; cat "$work/dialog.out"; exit 1; }
entry="$XDG_CONFIG_HOME/autostart/org.zelpho.Zelpho.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "$zelpho --hidden" ] && echo "ok   the dialog's autostart entry runs $exec_line" ||
    { echo "FAIL the entry's Exec line is '$exec_line'"; failed=1; }
eval "set -- $exec_line"
"$@" >"$work/client2.out" 2>&1 &
client_pid=$!
wait_item "$client_pid" && echo "ok   --hidden with a host: the icon registered" ||
    { echo "FAIL --hidden with a host: no icon"; cat "$work/client2.out"; failed=1; }
"$zelpho" --dial 030123 || { echo "FAIL --dial beside a hidden client"; failed=1; }
expect "--dial at once beside the hidden client" 'number "030123"'
[ -z "$(shown)" ] && echo "ok   its window never came into sight" ||
    { echo "FAIL the hidden client's window is in sight"; failed=1; }
finish
