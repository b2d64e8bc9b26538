#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (ASan + UBSan) in build-fuzz/, writes their seed
# corpora with the fixture generator, and runs each target for SECONDS (default 60). Fails on any
# crash, leak, timeout or out-of-memory (2 GB); the input that failed is left in build-fuzz/.
#   bash scripts/fuzz.sh [SECONDS]
# New inputs the fuzzer finds are kept in build-fuzz/corpus/<target>, so longer runs build on
# shorter ones.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
if [[ "$seconds" == 0 ]]; then
  exit 0
fi
jobs="${GATHERLY_JOBS:-2}"

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGATHERLY_FUZZ=ON -DGATHERLY_TESTS=OFF -DGATHERLY_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target fuzz_package fuzz_xml_parts fuzz_formula fuzz_archive fuzz_encrypted fuzz_seeds

seeds=build-fuzz/seeds
rm -rf "$seeds"
build-fuzz/dev-bin/fuzz_seeds "$seeds"

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in package xml_parts formula archive encrypted; do
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzz_$target: ${seconds} s"
  (cd build-fuzz && dev-bin/"fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
    -max_len=262144 -dict=../fuzz/spreadsheetml.dict -print_final_stats=1 \
    "corpus/$target" "seeds/$target")
done
