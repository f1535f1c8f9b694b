#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (ASan + UBSan, leak checks
# on) and runs each for the given number of seconds, starting from the seed
# corpus.
#
#   bash tools/fuzz.sh [SECONDS [TARGET ...]]     (default: 60 s, every target)
#
# What a target finds lands in fuzz-out/<target>/ as crash-*, leak-*, timeout-*
# or oom-* files; the seed corpus in fuzz/corpus is not changed. The script
# exits 1 when any target failed or left such a file in this run, and names it.
# It installs clang and libFuzzer's runtime when they are missing (as root;
# another user is told how).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh

case ${1:-} in
-h | --help)
    sed -n '2,13s/^# \{0,1\}//p' "$0"
    exit 0
    ;;
esac
seconds=${1:-60}
shift || true
case $seconds in
'' | *[!0-9]*)
    echo "fuzz.sh: SECONDS must be a number, not '$seconds' (try --help)" >&2
    exit 2
    ;;
esac
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(ls fuzz/corpus)
fi

needed=(clang libclang-rt-dev)
mapfile -t missing < <(missing_packages "${needed[@]}")
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        explain_missing tools/fuzz.sh "apt-get install --no-install-recommends ${missing[*]}" \
            "${missing[@]}"
        exit 1
    fi
    echo "== Installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZELPHO_FUZZ=ON -DZELPHO_SANITIZE=ON \
    -DZELPHO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

# What libFuzzer leaves in a target's folder when it finds something.
findings() { find "$1" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) | sort; }

failed=()
for t in "${targets[@]}"; do
    out=fuzz-out/$t
    mkdir -p "$out/corpus"
    cp -n "fuzz/corpus/$t"/* "$out/corpus/" 2>/dev/null || true
    before=$(findings "$out")
    echo "== $t for ${seconds}s"
    status=0
    (cd "$out" && ASAN_OPTIONS=detect_leaks=1 ../../build-fuzz/bin/"$t" \
        -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
        corpus >run.log 2>&1) || status=$?
    tail -n 20 "$out/run.log"
    mapfile -t found < <(comm -13 <(echo "$before") <(findings "$out"))
    if [ "$status" -ne 0 ] || [ ${#found[@]} -gt 0 ]; then
        echo "!! $t failed (exit status $status) ${found[*]}"
        failed+=("$t")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz.sh: findings in ${failed[*]}; see fuzz-out/<target>/run.log" >&2
    exit 1
fi
echo "== no crash, leak or timeout in ${targets[*]}"
