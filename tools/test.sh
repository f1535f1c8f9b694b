#!/usr/bin/env bash
# Installs the build dependencies, configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
cmake -S . -B build -G Ninja -DZELPHO_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure --timeout 300
