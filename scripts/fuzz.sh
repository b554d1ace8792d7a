#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build directory of their own
# and runs each on its corpus in fuzz/corpus/<name> (the corpus is copied, so
# new inputs do not pile up in the source tree).
#   scripts/fuzz.sh BUILD_DIR -runs=20000       # a fixed number of runs (CI)
#   scripts/fuzz.sh BUILD_DIR -max_total_time=300
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:?build directory}
shift
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGLP_FUZZ=ON -DGLP_WITH_QT=OFF -DGLP_WITH_BENCH=OFF
targets=(message header reply decoder address date sasl oauth html mail_config accounts)
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  cp fuzz/corpus/"$t"/* "$work/$t"/
  # Inputs that once broke a target (tests/data/fuzz/<target>) seed it too.
  if [ -d tests/data/fuzz/"$t" ]; then cp tests/data/fuzz/"$t"/* "$work/$t"/; fi
  echo "fuzz: $t $*"
  # Storage files of the message targets go to the scratch directory.
  TMPDIR="$work" "$build_dir/fuzz/${t}_fuzz" "$@" -max_len=65536 "$work/$t"
done
