# Sourced by tools/desktop-trial-user.sh in its GNOME session, as the new
# user, after the shortcuts: start with the session, and the desktop's search.
#   - GNOME with Debian's AppIndicator extension on (the tray host); Zelpho
#     opened with its accessibility on, as a screen reader has it: its menu
#     "Konfiguration", the box "Mit der Sitzung starten", "Speichern" and the
#     box's OK pressed through AT-SPI; the autostart entry is there and its
#     Exec line, run as the session runs it, starts the client in the tray
#     with no window in sight; `zelpho --dial` dials at once.
#   - GNOME Shell's calls to the search provider on the session's bus (which
#     reads the installed /usr/share/dbus-1/services): the first starts it by
#     activation; the dial offered for digits dials when activated; a name
#     from an address book named in the user's ZelphoDirectory.conf is found.
#   - The box unchecked from the tray icon's menu removes the entry.
extension=ubuntu-appindicators@ubuntu.com
gsettings set org.gnome.shell disable-extension-version-validation true
gsettings set org.gnome.shell enabled-extensions "['$extension']"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
press() { # name [kind]
    /usr/bin/python3 "$tools/atspi_press.py" Zelpho "$1" 10 "${2:-button}" >>"$work/press.out" 2>&1
}
tray() { timeout 10 /usr/bin/python3 "$here/tray_menu.py" "$@"; }
# This user's zelpho processes (clients and the search provider). They are
# not dumpable, so /proc gives their command lines but not their exe links.
zelphos() { pgrep -u "$(id -u)" -x zelpho; }
end_zelphos() {
    for p in $(zelphos); do kill "$p" 2>/dev/null; done
    for _ in $(seq 50); do [ -z "$(zelphos)" ] && return 0; sleep 0.1; done
    for p in $(zelphos); do kill -9 "$p" 2>/dev/null; done
}
# The main window's X id while it is in sight (mapped, WM_STATE Normal).
shown() {
    id=$(xdotool search --onlyvisible --classname '^zelpho$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && xprop -id "$id" WM_STATE 2>/dev/null | grep -q 'window state: Normal' && echo "$id"
}
not_shown() { [ -z "$(shown)" ]; }
# The tray item of the process PID as the extension's watcher lists it.
item_of() { # pid
    tray items 2>/dev/null | while read -r it; do
        service=${it%%[@/]*}
        owner=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.GetConnectionUnixProcessID "$service" 2>/dev/null)
        case "$owner" in "(uint32 $1,)") echo "$it" ;; esac
    done | head -n 1
}
wait_item() { # pid
    for _ in $(seq 100); do
        item=$(item_of "$1")
        [ -n "$item" ] && return 0
        sleep 0.1
    done
    return 1
}
autostart="$XDG_CONFIG_HOME/autostart/org.zelpho.Zelpho.desktop"
has_entry() { for _ in $(seq 50); do [ -f "$autostart" ] && return 0; sleep 0.1; done; return 1; }
no_entry() { for _ in $(seq 50); do [ -e "$autostart" ] || return 0; sleep 0.1; done; return 1; }

# Turned on in the window's configuration.
end_zelphos
/usr/bin/zelpho >"$work/client.out" 2>&1 &
check "Zelpho shows its window again" wait_windows Zelpho 1
press Konfiguration menu
check "the configuration opens" wait_windows "Zelpho Konfiguration" 1
check "\"Mit der Sitzung starten\" checked" press "Mit der Sitzung starten" check-on
check "\"Speichern\" pressed" press Speichern
press OK
check "the autostart entry is written" has_entry
exec_line=$(sed -n 's/^Exec=//p' "$autostart" 2>/dev/null)
echo "     $autostart: Exec=$exec_line"
program=${exec_line% --hidden}
runs_installed() {
    [ "$exec_line" = "$program --hidden" ] && [ -x "$program" ] &&
        [ "$(readlink -f "$program")" = "$bin/zelpho" ]
}
check "its Exec line runs the installed program with --hidden" runs_installed

# The session starts: the entry's command, as the desktop's autostart runs it.
end_zelphos
eval "set -- $exec_line"
"$@" >"$work/hidden.out" 2>&1 &
hidden_pid=$!
check "--hidden: its icon is in GNOME's tray" wait_item "$hidden_pid"
sleep 1
check "--hidden: no window in sight" not_shown
/usr/bin/zelpho --dial 0301234 >>"$work/hidden.out" 2>&1
check "zelpho --dial beside it dials at once" wait_dials 0301234 1
check "... and the window stays out of sight" not_shown

# The desktop's search, started by the bus from the installed service file.
mkdir -p "$XDG_CONFIG_HOME/Zelpho" && chmod 700 "$XDG_CONFIG_HOME/Zelpho"
cat >"$HOME/Kontakte.vcf" <<'VCF'
BEGIN:VCARD
VERSION:3.0
FN:Berta Sommerfeld
N:Sommerfeld;Berta;;;
TEL;TYPE=WORK:030 987654
END:VCARD
VCF
printf '[vCard]\nFiles=%s\n' "$HOME/Kontakte.vcf" >"$XDG_CONFIG_HOME/Zelpho/ZelphoDirectory.conf"
name=org.zelpho.Zelpho.SearchProvider
search() { # method args...
    method=$1
    shift
    timeout 20 gdbus call --session --dest $name --object-path /org/zelpho/Zelpho/SearchProvider \
        --method "org.gnome.Shell.SearchProvider2.$method" "$@" 2>&1
}
provider_pid() {
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.GetConnectionUnixProcessID $name 2>/dev/null |
        sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}
service=/usr/share/dbus-1/services/$name.service
echo "     $service: $(grep '^Exec=' "$service" 2>&1)"
check "the installed activation file starts /usr/bin/zelpho --search-provider" \
    grep -qx "Exec=/usr/bin/zelpho --search-provider" "$service"
check "the provider is not running before it is asked" test -z "$(provider_pid)"
got=$(search GetInitialResultSet "['0301234']")
echo "     GetInitialResultSet ['0301234']: $got"
pid=$(provider_pid)
activated() { # pid
    [ -n "$1" ] && [ "$(tr '\0' ' ' <"/proc/$1/cmdline")" = "/usr/bin/zelpho --search-provider " ]
}
check "the first call started the installed provider by activation" activated "$pid"
activated "$pid" || echo "     its name's owner: ${pid:-none} $(tr '\0' ' ' <"/proc/$pid/cmdline")"
id=$(printf '%s' "$got" | sed -n "s/^(\['\([^']*\)'.*/\1/p")
check "it offers the number to dial" test -n "$id"
# The call before is up: hung up, and past the time a repeat counts as a key held.
/usr/bin/zelpho --hangup >>"$work/hidden.out" 2>&1
sleep 1.5
got=$(search ActivateResult "'$id'" "['0301234']" 0)
check "ActivateResult dials at the server" wait_dials 0301234 2
found=
for _ in 1 2 3 4 5; do
    found=$(search GetInitialResultSet "['sommerfeld']")
    case $found in *Berta*) break ;; esac
    sleep 1 # the book is read at the first question; its cards answer the next
done
echo "     GetInitialResultSet ['sommerfeld']: $found"
case $found in *Berta*) ok=yes ;; *) ok= ;; esac
check "a name from the user's address book is found" test -n "$ok"

# Turned off from the tray icon's menu.
tray click "$item" Konfiguration >>"$work/press.out" 2>&1 &
check "the tray menu opens the configuration" wait_windows "Zelpho Konfiguration" 1
check "\"Mit der Sitzung starten\" unchecked" press "Mit der Sitzung starten" check-off
check "\"Speichern\" pressed" press Speichern
press OK
check "the autostart entry is removed" no_entry
[ "$failed" = 0 ] || { echo "--- press.out"; tail -20 "$work/press.out"; echo "--- hidden.out"; tail -20 "$work/hidden.out"; }
end_zelphos
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON
