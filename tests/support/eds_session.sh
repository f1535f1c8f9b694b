# Sourced by tests that need GNOME's address books: a private session bus with
# the real Evolution Data Server (its registry and its address-book factory)
# keeping its books in a folder of the test's own. Nothing of the user's
# session or books is touched, and the bus starts no service by itself.
#
#   eds_missing              prints what is not installed (nothing: all there)
#   start_eds DIR            bus, registry and factory, their home in DIR/eds;
#                            exports DBUS_SESSION_BUS_ADDRESS; pids go to
#                            DIR/pids (the two services' also to
#                            DIR/eds-registry.pid, DIR/eds-factory.pid), their
#                            output to DIR/eds-*.log
#   stop_eds_registry DIR    ends the registry: its name has no owner then
#   eds_contacts ARGS...     runs eds_contacts.py (see there) against them
#   eds_cleanup DIR          kills what DIR/pids lists
# The caller sets $eds_support to this folder before sourcing.
eds_support=$(cd "${eds_support:?}" && pwd)
eds_registry=/usr/libexec/evolution-source-registry
eds_factory=/usr/libexec/evolution-addressbook-factory
# Debian's own interpreter: python3-gi belongs to it, not to another python3
# that may come first on PATH.
eds_python=/usr/bin/python3
[ -x "$eds_python" ] || eds_python=python3

eds_missing() {
    [ -x "$eds_registry" ] && [ -x "$eds_factory" ] || echo "evolution-data-server"
    command -v dbus-daemon >/dev/null 2>&1 || echo "dbus-daemon"
    command -v gdbus >/dev/null 2>&1 || echo "libglib2.0-bin"
    "$eds_python" -c 'import gi
gi.require_version("EBook", "1.2")
gi.require_version("EDataServer", "1.2")
from gi.repository import EBook, EDataServer' >/dev/null 2>&1 ||
        echo "python3-gi gir1.2-ebook-1.2 gir1.2-edataserver-1.2"
}

# The services' surroundings (in a subshell: it becomes the command): a home of their own, settings kept in memory
# (no dconf on this bus).
eds_env() { # dir command...
    d=$1
    shift
    exec env HOME="$d/eds" XDG_DATA_HOME="$d/eds/data" XDG_CONFIG_HOME="$d/eds/config" \
        XDG_CACHE_HOME="$d/eds/cache" GSETTINGS_BACKEND=memory "$@"
}

eds_cleanup() { # dir
    for pid in $(cat "$1/pids" 2>/dev/null); do
        kill -9 "$pid" 2>/dev/null
    done
}

start_eds() { # dir
    mkdir -p "$1/eds/data" "$1/eds/config" "$1/eds/cache"
    eds_dir=$1
    : >"$1/eds-bus.address"
    cat >"$1/eds-bus.conf" <<CONF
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
    dbus-daemon --config-file="$1/eds-bus.conf" --nofork --print-address=3 \
        3>"$1/eds-bus.address" >/dev/null 2>&1 &
    echo $! >>"$1/pids"
    for _ in $(seq 100); do
        grep -q "unix:" "$1/eds-bus.address" && break
        sleep 0.1
    done
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$1/eds-bus.address")
    [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || { echo "FAIL no private bus" >&2; return 1; }
    export DBUS_SESSION_BUS_ADDRESS
    # The registry first: the factory asks it for the books.
    (eds_env "$1" "$eds_registry") >"$1/eds-registry.log" 2>&1 &
    echo $! >"$1/eds-registry.pid"
    cat "$1/eds-registry.pid" >>"$1/pids"
    if ! gdbus wait --session --timeout 10 org.gnome.evolution.dataserver.Sources5; then
        echo "FAIL the address books' registry did not start" >&2
        cat "$1/eds-registry.log" >&2
        return 1
    fi
    # Kept running between clients: in a session the bus starts it again when
    # a client asks after it ended (10 s after its last client), this bus
    # starts nothing.
    (eds_env "$1" "$eds_factory" --keep-running) >"$1/eds-factory.log" 2>&1 &
    echo $! >"$1/eds-factory.pid"
    cat "$1/eds-factory.pid" >>"$1/pids"
    if ! gdbus wait --session --timeout 10 org.gnome.evolution.dataserver.AddressBook10; then
        echo "FAIL the address-book factory did not start" >&2
        cat "$1/eds-factory.log" >&2
        return 1
    fi
}

stop_eds_registry() { # dir
    pid=$(cat "$1/eds-registry.pid")
    kill "$pid" 2>/dev/null
    # Gone from the bus once the process is (a child of this shell).
    wait "$pid" 2>/dev/null
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.gnome.evolution.dataserver.Sources5 |
        grep -q false
}

eds_contacts() {
    (eds_env "${eds_dir:?}" "$eds_python" "$eds_support/eds_contacts.py" "$@")
}
