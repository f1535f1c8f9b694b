#!/usr/bin/env bash
# Installs the build dependencies, checks the C++ formatting (.clang-format),
# configures, builds and runs every test; then builds the test suite again with
# AddressSanitizer and UBSan and runs it there.
#
#   bash tools/test.sh [--no-setup]
#
# It first asks dpkg which of the packages of tools/setup-debian.sh are missing.
# None: nothing is installed, so any user can run it. Some: as root it runs
# tools/setup-debian.sh (apt-get update and install); as another user it names
# them, says how to install them, and stops. --no-setup skips the check, for a
# machine that has the tools some other way.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

read_setup_options "$0" 12 "$@"

if [ "$setup" = yes ]; then
    mapfile -t wanted < <(bash tools/setup-debian.sh --list)
    mapfile -t missing < <(missing_packages "${wanted[@]}")
    if [ ${#missing[@]} -gt 0 ]; then
        if [ "$(id -u)" -eq 0 ]; then
            bash tools/setup-debian.sh
        else
            explain_missing tools/test.sh "bash tools/setup-debian.sh" "${missing[@]}"
            echo "  or, when the tools are there some other way: bash tools/test.sh --no-setup" >&2
            exit 1
        fi
    fi
fi

bash tools/format.sh --check

# ccache, where it is installed, keeps rebuilds short; nothing depends on it.
# It caches files compiled with a precompiled header only when told that the
# header's macros and __TIME__ may be trusted.
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_SLOPPINESS=pch_defines,time_macros
fi

# Line tables are all the debug information the tests need; full -g doubles
# the build's time.
cmake -S . -B build -G Ninja -DZELPHO_WERROR=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    "${launcher[@]}"
cmake --build build
cmake -S . -B build-asan -G Ninja -DZELPHO_WERROR=ON -DZELPHO_SANITIZE=ON -DZELPHO_BUILD_BENCH=OFF \
    "${launcher[@]}"

# The tests mostly wait on servers, displays and buses of their own (each with
# its own ports, folders and bus) and use less than one core in all: four run
# at a time.
ctest --test-dir build --output-on-failure --timeout 300 -j 4
cmake --build build-asan

# Leak checks stay on; tests/lsan.supp names the leaks inside system libraries
# (libdbus, glibc's dlerror buffer, libcrypto under Qt Network) and why.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    ctest --test-dir build-asan --output-on-failure --timeout 300 -j 4
