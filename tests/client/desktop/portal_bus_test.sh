#!/bin/sh
# Runs the portal shortcuts' test against the real xdg-desktop-portal on a
# private session bus with the test's own backend; a second bus carries a
# portal without GlobalShortcuts. Exits 77 (skipped) when a package is missing.
# Usage: portal_bus_test.sh <portalshortcuts_bus_test>
set -u
test_binary=$1
portal_support="$(dirname "$0")/../../support"
. "$portal_support/portal_session.sh"
missing=$(portal_missing)
if [ -n "$missing" ]; then
    echo "skipped: not installed:" $missing
    exit 77
fi
work=$(mktemp -d)
cleanup() {
    for pid in $(cat "$work/pids" 2>/dev/null); do
        kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_portal_session "$work" || exit 1
BARE_BUS=$(start_bare_bus "$work" bare) || exit 1
export BARE_BUS BACKEND_LOG="$work/backend.log"
"$test_binary"
status=$?
if [ "$status" != 0 ]; then
    echo "--- backend"; cat "$work/backend.log" "$work/backend.out"
    echo "--- frontend"; cat "$work/frontend.out"
fi
exit $status
