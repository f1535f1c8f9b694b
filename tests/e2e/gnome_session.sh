# Sourced by the scripts that run in a real GNOME Shell session (headless,
# Wayland, its Xwayland for X clients). Expects the caller's "$0" and "$@",
# $here (this folder) and $bin. The first time through it checks the packages
# (exit 77 when one is missing), makes the session's folders and a system bus
# of its own, and runs the caller again inside `dbus-run-session`; the second
# time it sources client_on_sim.sh and offers start_gnome_shell, keys,
# select_text and wait_lines.
python=/usr/bin/python3

if [ "${ZELPHO_IN_GNOME:-}" != 1 ]; then
    for tool in gnome-shell Xwayland dbus-run-session dbus-daemon gdbus gsettings xclip; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
    if [ ! -x /usr/libexec/gsd-media-keys ]; then
        echo "skipped: gnome-settings-daemon is not installed"
        exit 77
    fi
    if ! "$python" -c 'import dbus' 2>/dev/null; then
        echo "skipped: python3-dbus is not installed"
        exit 77
    fi
    # Mutter makes its X sockets in /tmp/.X11-unix and refuses one that is
    # not open to all (1777), as every X server makes it; a folder made under
    # a umask of 022 is put right while it is ours.
    if [ ! -d /tmp/.X11-unix ]; then
        mkdir -m 1777 /tmp/.X11-unix 2>/dev/null
    elif [ "$(stat -c %a /tmp/.X11-unix)" != 1777 ] && [ -O /tmp/.X11-unix ]; then
        chmod 1777 /tmp/.X11-unix
    fi
    session=$(mktemp -d)
    # The session's folders are the test's own: dconf (started by the bus)
    # takes the bus's environment, so they are set before the bus starts.
    export HOME="$session/home" XDG_CONFIG_HOME="$session/home/.config"
    export XDG_DATA_HOME="$session/home/.local/share" XDG_CACHE_HOME="$session/home/.cache"
    export XDG_RUNTIME_DIR="$session/run" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
    mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
    unset DISPLAY WAYLAND_DISPLAY GSETTINGS_BACKEND QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
    # GNOME Shell 43 ends at start when the machine has seats but no system
    # bus answers: a bus of the test's own stands in for it.
    dbus-daemon --session --nofork --print-address=1 --address="unix:path=$session/system_bus" \
        >"$session/system_bus.address" 2>/dev/null &
    system_bus=$!
    for _ in $(seq 50); do
        [ -s "$session/system_bus.address" ] && break
        sleep 0.1
    done
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$session/system_bus"
    # The session's services say a lot on the bus's stderr: kept for a failure.
    ZELPHO_IN_GNOME=1 dbus-run-session -- sh "$0" "$@" 2>"$session/session.err"
    status=$?
    if [ "$status" != 0 ] && [ "$status" != 77 ]; then
        echo "--- the session's stderr (last 30 lines)"
        tail -30 "$session/session.err"
    fi
    kill "$system_bus" 2>/dev/null
    wait "$system_bus" 2>/dev/null
    rm -rf "$session"
    exit $status
fi

# Inside the session's own bus from here on.
. "$here/client_on_sim.sh"

# Waits until FILE holds at least N lines matching PATTERN, up to TENTHS
# tenths of a second (ten seconds).
wait_lines() { # file pattern n [tenths]
    for _ in $(seq "${4:-100}"); do
        n=$(grep -c "$2" "$1" 2>/dev/null)
        [ "${n:-0}" -ge "$3" ] && return 0
        sleep 0.1
    done
    return 1
}

# Puts text on the primary selection through Xwayland and waits until it is
# served (also the sign that Xwayland takes clients).
select_text() { # text
    for _ in $(seq 50); do
        printf '%s' "$1" | xclip -in -selection primary >/dev/null 2>&1
        [ "$(xclip -out -selection primary 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    echo "FAIL xclip could not select through Xwayland on $DISPLAY:" \
        "$(printf '%s' "$1" | xclip -in -selection primary 2>&1)"
    tail -5 "$work/shell.out"
    exit 1
}

# Starts GNOME Shell and the keyboard; sets DISPLAY to its Xwayland.
start_gnome_shell() {
    gnome-shell --headless --wayland --virtual-monitor 1280x800 >"$work/shell.out" 2>&1 &
    shell_pid=$!
    extra_pids="$extra_pids $shell_pid"
    for _ in $(seq 150); do
        gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.NameHasOwner org.gnome.Mutter.RemoteDesktop 2>/dev/null |
            grep -q true && break
        sleep 0.1
    done
    # Xwayland's display: the lowest one whose lock names the shell (mutter
    # holds a second one for itself).
    display=
    for _ in $(seq 100); do
        for lock in /tmp/.X*-lock; do
            [ "$(tr -d ' \n' <"$lock" 2>/dev/null)" = "$shell_pid" ] || continue
            n=${lock#/tmp/.X}
            n=${n%-lock}
            if [ -z "$display" ] || [ "$n" -lt "$display" ]; then display=$n; fi
        done
        [ -n "$display" ] && break
        sleep 0.1
    done
    if [ -z "$display" ]; then
        echo "FAIL GNOME Shell did not start"
        tail -20 "$work/shell.out"
        exit 1
    fi
    export DISPLAY=":$display" WAYLAND_DISPLAY=wayland-0
    # Xwayland lets in the clients of mutter's own authority file.
    for auth in "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.*; do
        [ -f "$auth" ] && export XAUTHORITY="$auth"
    done
    select_text 'ready'

    # The keyboard: one remote-desktop session, held by one process (mutter
    # ends the session when its connection closes).
    mkfifo "$work/keys.in"
    "$python" "$here/mutter_keys.py" <"$work/keys.in" >"$work/keys.out" 2>&1 &
    extra_pids="$extra_pids $!"
    exec 3<>"$work/keys.in"
    keys_done=0
}

keys() { # key|down|up keysym...
    echo "$*" >&3
    keys_done=$((keys_done + 1))
    for _ in $(seq 50); do
        [ "$(grep -c '^done' "$work/keys.out")" -ge "$keys_done" ] && return 0
        grep -q '^error' "$work/keys.out" && break
        sleep 0.1
    done
    echo "FAIL the virtual keyboard did not take '$*'"
    cat "$work/keys.out"
    exit 1
}
