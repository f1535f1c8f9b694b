# Sourced by the test scripts that need an X display: runs the calling script
# again on a virtual X display of its own (once), or exits 77 (skipped) when
# Xvfb, xauth or xclip is not installed. Expects the caller's "$0" and "$@".
# Nothing of the run is shared with another run on the machine, nor with the
# caller's own desktop: the display is one the server chose itself, reached
# with a cookie of its own; the runtime folder (XDG_RUNTIME_DIR) is the run's
# own, so a client it starts is reached by its own requests only; there is no
# session bus unless the test starts one.

# Starts Xvfb in FOLDER on a display number the server picks itself
# (-displayfd): it takes the first number whose socket no other server holds
# (binding it is the test, so two servers never share one; it writes no lock
# file), and names the number only once it takes clients. Only clients with the cookie in FOLDER/Xauthority get in.
# Exports DISPLAY and XAUTHORITY and sets zelpho_xvfb_pid; waits at most 30 s.
zelpho_start_xvfb() { # folder
    zelpho_xvfb_pid=
    zelpho_cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    # The server reads every record of its file, whatever display it names:
    # one for a display no client asks for lets it start with the cookie.
    if ! xauth -q -f "$1/Xauthority" add zelpho-xvfb/unix:0 . "$zelpho_cookie" \
        2>"$1/xauth.log"; then
        echo "FAIL xauth: $(cat "$1/xauth.log")"
        return 1
    fi
    # -noreset: a server that its last client left starts over, and a client
    # that connects in that moment is turned away (1 in 60 on a loaded
    # machine): the next program a test starts would find no display.
    Xvfb -displayfd 3 -auth "$1/Xauthority" -nolisten tcp -noreset -screen 0 1280x1024x24 \
        3>"$1/display" </dev/null >"$1/xvfb.log" 2>&1 &
    zelpho_xvfb_pid=$!
    zelpho_display=
    for _ in $(seq 300); do
        zelpho_display=$(sed -n '/^[0-9][0-9]*$/p' "$1/display")
        [ -n "$zelpho_display" ] && break
        kill -0 "$zelpho_xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$zelpho_display" ]; then
        echo "FAIL Xvfb did not start: $(cat "$1/xvfb.log")"
        zelpho_stop_xvfb
        return 1
    fi
    # Clients look the cookie up by the display's number.
    xauth -q -f "$1/Xauthority" add ":$zelpho_display" . "$zelpho_cookie" ||
        { echo "FAIL xauth could not name display :$zelpho_display"; zelpho_stop_xvfb; return 1; }
    export DISPLAY=":$zelpho_display" XAUTHORITY="$1/Xauthority"
}

# Stops the server and waits until it is gone: only then is its number free
# for another server, whose clients must not meet this one's last moments.
zelpho_stop_xvfb() {
    [ -n "${zelpho_xvfb_pid:-}" ] || return 0
    kill "$zelpho_xvfb_pid" 2>/dev/null
    # At most 10 s, then outright.
    for _ in $(seq 100); do
        kill -0 "$zelpho_xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$zelpho_xvfb_pid" 2>/dev/null
    wait "$zelpho_xvfb_pid" 2>/dev/null
    zelpho_xvfb_pid=
}

if [ "${ZELPHO_ON_XVFB:-}" != 1 ]; then
    for tool in Xvfb xauth xclip; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
    zelpho_run=$(mktemp -d)
    mkdir -m 700 "$zelpho_run/x" "$zelpho_run/runtime"
    trap 'zelpho_stop_xvfb; rm -rf "$zelpho_run"' EXIT
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    zelpho_start_xvfb "$zelpho_run/x" || exit 1
    ZELPHO_ON_XVFB=1 XDG_RUNTIME_DIR="$zelpho_run/runtime" sh "$0" "$@"
    exit $?
fi
# A display of its own is an X11 session, whatever the session around it is;
# GSettings keeps to memory, so no test reaches the user's desktop settings;
# the caller's session bus is not the test's (one that needs a bus starts it).
unset WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS
export GSETTINGS_BACKEND=memory
