#!/bin/sh
# The portal benchmark in a session of its own: a private session bus, the
# real xdg-desktop-portal and the tests' backend, then portal_bench.
# Usage (needs an X display for the client): xvfb-run -a sh bench/desktop/portal_bench.sh build/bin [samples]
set -u
bin=$1
shift
portal_support="$(cd "$(dirname "$0")/../../tests/support" && pwd)"
. "$portal_support/portal_session.sh"
missing=$(portal_missing)
if [ -n "$missing" ]; then
    echo "portal_bench: not installed:" $missing >&2
    exit 1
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
"$bin/portal_bench" "$@"
