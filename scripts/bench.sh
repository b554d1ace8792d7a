#!/usr/bin/env bash
# Runs every benchmark built in BUILD_DIR (default: build) and prints its
# figures. Usage: scripts/bench.sh [BUILD_DIR]
set -euo pipefail

build_dir="${1:-build}"
bench_dir="$build_dir/bench"

if [[ ! -d "$bench_dir" ]]; then
    echo "no benchmarks in $bench_dir (configure with -DGLP_WITH_BENCH=ON and build first)" >&2
    exit 1
fi

found=0
for exe in "$bench_dir"/*_bench; do
    [[ -x "$exe" ]] || continue
    found=1
    echo "== $(basename "$exe")"
    "$exe" --benchmark_counters_tabular=true
done

if [[ $found -eq 0 ]]; then
    echo "no benchmark executables in $bench_dir" >&2
    exit 1
fi
