#!/bin/sh
# Runs eds_test against a real Evolution Data Server (its registry and its
# address-book factory) on a private session bus, with books of its own.
# Exits 77 (skipped) when a package is missing.
# Usage: eds_test.sh <eds_test>
set -u
test_binary=$1
eds_support="$(dirname "$0")/../../support"
. "$eds_support/eds_session.sh"
missing=$(eds_missing)
if [ -n "$missing" ]; then
    echo "skipped: not installed:" $missing
    exit 77
fi
work=$(mktemp -d)
trap 'eds_cleanup "$work"; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
start_eds "$work" || exit 1
ZELPHO_TEST_EDS=1 EDS_FACTORY_PID=$(cat "$work/eds-factory.pid") "$test_binary"
status=$?
if [ "$status" != 0 ]; then
    echo "--- registry"; cat "$work/eds-registry.log"
    echo "--- factory"; cat "$work/eds-factory.log"
fi
exit $status
