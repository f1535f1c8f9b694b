#!/bin/sh
# Runs eds_bench against a real Evolution Data Server on a private session bus
# whose "Personal" book holds 10,000 contacts ("Person N Müller", a work and a
# mobile number each), put there first through libebook.
# Usage: sh bench/directory/eds_bench.sh build/bin/eds_bench [benchmark options]
set -u
bench=$1
shift
eds_support="$(dirname "$0")/../../tests/support"
. "$eds_support/eds_session.sh"
missing=$(eds_missing)
if [ -n "$missing" ]; then
    echo "eds_bench: not installed:" $missing >&2
    exit 1
fi
work=$(mktemp -d)
trap 'eds_cleanup "$work"; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
start_eds "$work" || exit 1
eds_contacts many 10000 || exit 1
"$bench" "$@"
