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
portal_work
start_portal_session "$work" || exit 1
"$bin/portal_bench" "$@"
