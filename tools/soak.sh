#!/usr/bin/env bash
# The client's long fault runs, beyond what every CI run does: the soak against
# orbel-sim with more actions (default 100000) and the clipboard flood for 10 s.
#   tools/soak.sh [build-dir] [actions]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
actions="${2:-100000}"
cmake --build "$build" --target client_faults_soak_test client_faults_flood_test orbel-sim
export QT_QPA_PLATFORM=offscreen
ZELPHO_SOAK_ACTIONS="$actions" "$build/bin/client_faults_soak_test"
ZELPHO_FLOOD_SECONDS=10 "$build/bin/client_faults_flood_test" commandEvery10ms
