#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (ASan + UBSan) and runs each
# for the given number of seconds (default 60), starting from the seed corpus.
# Crashes land in fuzz-out/<target>/; the seed corpus in fuzz/corpus is not changed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(ls fuzz/corpus))
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZELPHO_FUZZ=ON -DZELPHO_SANITIZE=ON \
    -DZELPHO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target "${targets[@]}"
for t in "${targets[@]}"; do
    out=fuzz-out/$t
    mkdir -p "$out/corpus"
    cp -n fuzz/corpus/$t/* "$out/corpus/" 2>/dev/null || true
    echo "== $t for ${seconds}s"
    (cd "$out" && ASAN_OPTIONS=detect_leaks=0 ../../build-fuzz/bin/$t -max_total_time="$seconds" \
        -max_len=4096 -timeout=10 -print_final_stats=1 corpus 2>&1 | tail -n 20) || echo "!! $t failed"
done
