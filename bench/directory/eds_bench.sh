#!/bin/sh
# Runs a directory bench (eds_bench, sources_bench) against a real Evolution
# Data Server on a private session bus whose "Personal" book holds 10,000
# contacts ("Person N Müller", a work and a mobile number each), put there
# first through libebook. The bench's home and cache are folders of its own.
# Usage: sh bench/directory/eds_bench.sh build/bin/eds_bench [benchmark options]
#        sh bench/directory/eds_bench.sh build/bin/sources_bench [rounds]
set -u
bench=$1
shift
eds_support="$(dirname "$0")/../../tests/support"
. "$eds_support/eds_session.sh"
missing=$(eds_missing)
if [ -n "$missing" ]; then
    echo "$(basename "$bench"): not installed:" $missing >&2
    exit 1
fi
work=$(mktemp -d)
trap 'eds_cleanup "$work"; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache"
start_eds "$work" || exit 1
eds_contacts many 10000 || exit 1
"$bench" "$@"
