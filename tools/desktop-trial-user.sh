#!/bin/sh
# One desktop of tools/desktop-trial.sh, run as its new user (see there):
#   desktop-trial-user.sh gnome|portal TOOLS SIM_LOG
# The package's own programs only: /usr/bin/zelpho-installer, the desktop
# entry, /usr/bin/zelpho. The session is made by the end-to-end tests' helpers.
set -u
desktop=$1
tools=$2
sim_log=$3
here=$(cd "$tools/../tests/e2e" && pwd)
bin=/usr/lib/zelpho
entry=/usr/share/applications/org.zelpho.Zelpho.desktop

case $desktop in
gnome)
    . "$here/gnome_session.sh"
    start_gnome_shell
    # The installer is a native Wayland window where qt6-wayland is
    # installed (the package recommends it), which no X tool reaches and
    # which the headless shell does not give the focus: its buttons are
    # pressed through AT-SPI, as assistive technology presses them.
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    press_button() { /usr/bin/python3 "$tools/atspi_press.py" "Zelpho Installer" "$1" 5 >/dev/null; }
    ;;
portal)
    portal_support="$here/../support"
    . "$portal_support/portal_session.sh"
    . "$here/../on_xvfb.sh"
    . "$here/client_on_sim.sh"
    start_portal_session "$work" || exit 1
    # A Wayland desktop with the portal, as KDE Plasma's (X programs on its
    # Xwayland, here a virtual display).
    export XDG_SESSION_TYPE=wayland
    # Key presses on the newest installer window (its box comes last), given
    # the focus a window manager would give it: Space presses the focused
    # "Setup starten", Return the box's OK.
    press_button() {
        id=$(xdotool search --onlyvisible --name '^Zelpho Installer$' 2>/dev/null | tail -n 1)
        [ -n "$id" ] || return 1
        xdotool windowfocus --sync "$id" 2>/dev/null
        case $1 in
        OK) xdotool key Return ;;
        *) xdotool key space ;;
        esac
    }
    ;;
esac
# What the programs say, for a failure (changes nothing they do).
export QT_LOGGING_RULES="zelpho.desktop.info=true;zelpho.hotkeys.info=true"
failed=0
check() { # what command...
    what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failed=1; fi
}
show_logs() {
    for log in installer.out launch.out backend.log; do
        [ -s "$work/$log" ] && { echo "--- $log"; tail -20 "$work/$log"; }
    done
}
trap 'show_logs_on_failure' EXIT
show_logs_on_failure() {
    [ "$failed" = 0 ] || show_logs
    cleanup
}
# Visible windows of this title (X ids), newest last.
windows() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null; }
wait_windows() { # title count
    for _ in $(seq 100); do
        [ "$(windows "$1" | wc -l)" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}
dials() { grep -c "make call .*number \"$1\"" "$sim_log"; }
wait_dials() { # number count
    for _ in $(seq 100); do
        [ "$(dials "$1")" -ge "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

# The installer, as the user starts it: "Setup starten", then OK on its boxes
# (the administrator's settings are kept; installed).
services="$HOME/.local/share/Zelpho/Services"
registered() { /usr/lib/zelpho/defaults read pbs NSServicesStatus 2>/dev/null | grep -q ZelphoWaehlen; }
/usr/bin/zelpho-installer >"$work/installer.out" 2>&1 &
installer=$!
for _ in $(seq 20); do
    sleep 0.5
    press_button "Setup starten" && break
done
for _ in $(seq 20); do
    sleep 0.5
    registered && break
    press_button OK
done
check "the installer copied the service bundles into the user's folder" \
    test -d "$services/ZelphoWaehlen.workflow"
check "the installer registered the shortcuts" registered
press_button OK
sleep 0.5
kill "$installer" 2>/dev/null
wait "$installer" 2>/dev/null
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON

# Zelpho from its desktop entry, as the desktop's launcher starts it.
gio launch "$entry" >"$work/launch.out" 2>&1
check "the main window shows" wait_windows Zelpho 1

case $desktop in
gnome)
    schema=org.gnome.settings-daemon.plugins.media-keys
    written() { [ "$(gsettings get $schema custom-keybindings | grep -o zelpho | wc -l)" -ge 4 ]; }
    for _ in $(seq 100); do written && break; sleep 0.1; done
    check "the four shortcuts are in GNOME's keyboard settings" written
    gsettings get $schema custom-keybindings
    /usr/libexec/gsd-media-keys >"$work/gsd.out" 2>&1 &
    extra_pids="$extra_pids $!"
    sleep 1 # GNOME's daemon takes the entries up
    number='030 4711' sent=0304711
    ;;
portal)
    check "the desktop was given the shortcuts" portal_wait_for "$work/backend.log" '"BindShortcuts"'
    number='030 4712' sent=0304712
    ;;
esac

# A number selected in another program.
select_number() {
    printf '%s' "$1" | xclip -in -selection primary >/dev/null 2>&1
    for _ in $(seq 50); do
        [ "$(xclip -out -selection primary 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
check "a number selected in another program" select_number "$number"
case $desktop in
gnome) keys key Control_L Super_L w ;;
portal) backend Press dial-selection ;; # the desktop saw Control+Super+W
esac
check "Control+Super+W dials the selection" wait_dials "$sent" 1
sleep 2
check "... once" test "$(dials "$sent")" = 1

# Held for 2.5 s, after the dial button's second.
case $desktop in
gnome)
    keys down Control_L Super_L w
    sleep 2.5
    keys up w Super_L Control_L
    ;;
portal)
    backend Activate dial-selection 80 # the desktop's repeats while held
    sleep 2.5
    backend Deactivate dial-selection
    ;;
esac
check "held, it dials again" wait_dials "$sent" 2
sleep 2
check "... once" test "$(dials "$sent")" = 2
[ "$desktop" = gnome ] && . "$tools/desktop-trial-session.sh"
exit $failed
