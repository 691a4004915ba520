#!/usr/bin/env bash
# Runs every libFuzzer driver for a fixed time each and prints how many inputs
# it ran and what it found. Not part of the test suite or CI: a run takes
# SECONDS x 7 (default 600 s a driver).
#
#   bash tests/fuzz/run_fuzz.sh [BUILD_DIR [SECONDS [JOBS]]]
#
# BUILD_DIR (default build-fuzz) is configured and built here when needed
# (clang-14, HARROWFEN_FUZZ=ON). Each driver keeps what it finds in
# BUILD_DIR/fuzz-corpus/<name>, which the next run starts from; the seeds in
# tests/fuzz/corpus/<name> are read, never written. Crashing inputs land in
# BUILD_DIR/fuzz-findings/<name>/; add one to the driver's seeds with its fix.
# JOBS > 1 runs that many fuzzing processes per driver.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=$(realpath -m "${1:-build-fuzz}")
seconds=${2:-600}
jobs=${3:-1}
drivers=(snapshot_reader battery_loader rom_image game_toml command_line input_trace json)

if [[ ! -f "$build/build.ninja" ]]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARROWFEN_FUZZ=ON \
    -DHARROWFEN_BUILD_BENCH=OFF
fi
cmake --build "$build" --parallel "$(( $(nproc) / 2 ))" --target "${drivers[@]/#/fuzz_}"

printf '%-16s %12s %8s %s\n' driver executions corpus findings
for name in "${drivers[@]}"; do
  corpus="$build/fuzz-corpus/$name"
  findings="$build/fuzz-findings/$name"
  log="$build/fuzz-findings/$name.log"
  mkdir -p "$corpus" "$findings"
  # A finding ends one job, not the run: the others go on to the time limit.
  # Each job writes its own log (fuzz-N.log) in the findings folder, which
  # libFuzzer copies into the driver's log when the job ends.
  (cd "$findings" && UBSAN_OPTIONS=print_stacktrace=1 ASAN_OPTIONS=allocator_may_return_null=1 \
    "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=4096 \
      -timeout=25 -jobs="$jobs" -workers="$jobs" -artifact_prefix="$findings/" \
      "$corpus" "$root/tests/fuzz/corpus/$name" > "$log" 2>&1) || true
  rm -f "$findings"/fuzz-[0-9]*.log
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{s += $2} END {print s + 0}')
  found=$(find "$findings" -type f -not -name 'fuzz-*.log' | wc -l)
  printf '%-16s %12s %8s %s\n' "$name" "$runs" "$(find "$corpus" -type f | wc -l)" \
    "$([[ $found -eq 0 ]] && echo none || echo "$found in $findings")"
done
