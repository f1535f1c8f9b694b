#!/bin/sh
# Runs desktop_x11_test on a virtual X display: first without a tray (grabs,
# conflicts, no tray), then with `trayer` holding the XEmbed tray.
# Usage: desktop_on_xvfb.sh <desktop_x11_test>
# Exits 77 (skipped) when Xvfb, xauth, xclip, xdotool, xmodmap or trayer is missing.
set -u
test_program=$1
for tool in xdotool xmodmap trayer; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
. "$(dirname "$0")/../../on_xvfb.sh"
# No session bus (on_xvfb.sh): the tray is the X11 one, found or not found at once.
export QT_QPA_PLATFORM=xcb
"$test_program" appliedShortcutsTakeEffectAtOnce conflictIsReportedAndTheOthersStillWork \
    numLockAlsoOnAControlBit shownAgainOnceWithdrawn noTray || exit 1
trayer --SetDockType false >/dev/null 2>&1 &
trayer_pid=$!
trap 'kill $trayer_pid 2>/dev/null' EXIT
"$test_program" tray
