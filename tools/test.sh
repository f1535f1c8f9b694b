#!/usr/bin/env bash
# Installs the build dependencies, configures, builds and runs every test; then
# builds the test suite again with AddressSanitizer and UBSan and runs it there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
cmake -S . -B build -G Ninja -DZELPHO_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure --timeout 300

cmake -S . -B build-asan -G Ninja -DZELPHO_WERROR=ON -DZELPHO_SANITIZE=ON -DZELPHO_BUILD_BENCH=OFF
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --timeout 300
