# Sourced by the test scripts that need an X display: runs the calling script
# again under xvfb-run (once), or exits 77 (skipped) when xvfb-run or xclip is
# not installed. Expects the caller's "$0" and "$@".
if [ "${ZELPHO_ON_XVFB:-}" != 1 ]; then
    for tool in xvfb-run xclip; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
    ZELPHO_ON_XVFB=1 exec xvfb-run -a sh "$0" "$@"
fi
unset WAYLAND_DISPLAY
