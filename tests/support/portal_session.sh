# Sourced by tests that need a desktop portal: a private session bus with the
# real xdg-desktop-portal frontend and the test's own GlobalShortcuts backend
# (portal_backend.py) standing in for a desktop's. Nothing of the user's
# session is touched.
#
#   portal_missing                 prints what is not installed (nothing: all there)
#   portal_work                    makes $work, a folder of the caller's own with
#                                  XDG_RUNTIME_DIR inside; on exit kills the pids
#                                  listed in $work/pids and removes it
#   start_portal_session DIR       bus, backend and frontend; exports
#                                  DBUS_SESSION_BUS_ADDRESS, XDG_CURRENT_DESKTOP,
#                                  XDG_DESKTOP_PORTAL_DIR; the backend logs every
#                                  call to DIR/backend.log; pids go to DIR/pids
#   start_bare_bus DIR NAME        another private bus with the frontend but no
#                                  backend (a desktop without the portal);
#                                  prints its address
#   backend METHOD ARGS...         drives the backend (Activate id n, Deactivate id, Press id)
# The caller sets $portal_support to this folder before sourcing.
portal_support=$(cd "${portal_support:?}" && pwd)
portal_frontend=/usr/libexec/xdg-desktop-portal
portal_backend_name=org.freedesktop.impl.portal.desktop.zelphotest
# Debian's own interpreter: python3-dbus and python3-gi belong to it, not to
# another python3 that may come first on PATH.
portal_python=/usr/bin/python3
[ -x "$portal_python" ] || portal_python=python3

portal_missing() {
    [ -x "$portal_frontend" ] || echo "xdg-desktop-portal"
    command -v dbus-daemon >/dev/null 2>&1 || echo "dbus-daemon"
    command -v gdbus >/dev/null 2>&1 || echo "libglib2.0-bin"
    "$portal_python" -c 'import dbus' >/dev/null 2>&1 || echo "python3-dbus"
    "$portal_python" -c 'from gi.repository import GLib' >/dev/null 2>&1 || echo "python3-gi"
}

portal_work() {
    work=$(mktemp -d)
    trap portal_cleanup EXIT
    trap 'exit 1' INT TERM
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
}
portal_cleanup() {
    for pid in $(cat "$work/pids" 2>/dev/null); do
        kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$work"
}

# Waits up to ten seconds for FILE to hold a line matching PATTERN.
portal_wait_for() { # file pattern
    for _ in $(seq 100); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# A private bus that starts no services: the test starts what it needs (the
# frontend's helpers, the document portal and the permission store, are not
# needed for shortcuts; it goes on without them).
portal_start_bus() { # dir name
    : >"$1/$2.address"
    cat >"$1/$2.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$1/$2.conf" --nofork --print-address=3 3>"$1/$2.address" \
        >/dev/null 2>&1 &
    echo $! >>"$1/pids"
    portal_wait_for "$1/$2.address" "unix:" || { echo "FAIL no private bus" >&2; return 1; }
    head -n 1 "$1/$2.address"
}

start_portal_session() { # dir
    mkdir -p "$1/portals"
    # The frontend of Debian 12 (1.16) reads .portal files from
    # XDG_DESKTOP_PORTAL_DIR only, and takes those whose UseIn names the desktop.
    cat >"$1/portals/zelphotest.portal" <<EOF
[portal]
DBusName=$portal_backend_name
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;
UseIn=zelphotest
EOF
    export XDG_DESKTOP_PORTAL_DIR="$1/portals"
    export XDG_CURRENT_DESKTOP=zelphotest
    DBUS_SESSION_BUS_ADDRESS=$(portal_start_bus "$1" bus) || return 1
    export DBUS_SESSION_BUS_ADDRESS

    "$portal_python" "$portal_support/portal_backend.py" "$portal_backend_name" "$1/backend.log" \
        >"$1/backend.out" 2>&1 &
    echo $! >>"$1/pids"
    if ! portal_wait_for "$1/backend.out" ready; then
        echo "FAIL the portal backend did not start" >&2
        cat "$1/backend.out" >&2
        return 1
    fi
    "$portal_frontend" --replace >"$1/frontend.out" 2>&1 &
    echo $! >>"$1/pids"
    if ! gdbus wait --session --timeout 10 org.freedesktop.portal.Desktop; then
        echo "FAIL the portal frontend did not start" >&2
        cat "$1/frontend.out" >&2
        return 1
    fi
}

start_bare_bus() { # dir name
    mkdir -p "$1/$2-portals"
    address=$(portal_start_bus "$1" "$2") || return 1
    DBUS_SESSION_BUS_ADDRESS=$address XDG_DESKTOP_PORTAL_DIR="$1/$2-portals" \
        XDG_CURRENT_DESKTOP=GNOME "$portal_frontend" --replace >"$1/$2-frontend.out" 2>&1 &
    echo $! >>"$1/pids"
    DBUS_SESSION_BUS_ADDRESS=$address gdbus wait --session --timeout 10 \
        org.freedesktop.portal.Desktop || { echo "FAIL no frontend on $2" >&2; return 1; }
    echo "$address"
}

backend() { # method args...
    method=$1
    shift
    gdbus call --session --dest "$portal_backend_name" --object-path /org/zelpho/test/Backend \
        --method "org.zelpho.test.Backend.$method" "$@" >/dev/null
}
