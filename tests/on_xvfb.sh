# Sourced by the test scripts that need an X display: runs the calling script
# again under xvfb-run (once), or exits 77 (skipped) when xvfb-run or xclip is
# not installed. Expects the caller's "$0" and "$@".
# The run gets a runtime folder of its own (XDG_RUNTIME_DIR), so a client it
# starts is reached by its own requests only, never by those of another test
# or of the user's own client.
if [ "${ZELPHO_ON_XVFB:-}" != 1 ]; then
    for tool in xvfb-run xclip; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
    zelpho_runtime=$(mktemp -d)
    chmod 700 "$zelpho_runtime"
    # xvfb-run does not wait for the server it stops, and a server that ends
    # removes its socket: a run right behind another on the same display
    # number could lose its display. Each run starts its search elsewhere.
    ZELPHO_ON_XVFB=1 XDG_RUNTIME_DIR=$zelpho_runtime \
        xvfb-run -a -n $((100 + $$ % 800)) sh "$0" "$@"
    zelpho_status=$?
    rm -rf "$zelpho_runtime"
    exit $zelpho_status
fi
# A display of its own is an X11 session, whatever the session around it is;
# GSettings keeps to memory, so no test reaches the user's desktop settings.
unset WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP
export GSETTINGS_BACKEND=memory
