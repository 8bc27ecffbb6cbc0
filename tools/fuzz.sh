#!/usr/bin/env bash
# Builds the libFuzzer targets of the scanner's byte-level core (tests/fuzz/) and runs each for a
# bounded time on a copy of its seed corpus under build/fuzz/run/, so the committed corpus never
# grows by itself. Prints the executions and faults of each target; exits non-zero on a fault,
# whose input is kept under build/fuzz/run/<target>/artifacts/.
#   bash tools/fuzz.sh [seconds-per-target]    (default 18; a longer run is a bigger number)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/fuzz"
seconds="${1:-18}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds-per-target]" >&2
  exit 2
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build "$build"

failed=0
for target in planner relocations walks exports hooks imports sections_eat json memory follow; do
  work="$build/run/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$root/tests/fuzz/corpus/$target/"* "$work/corpus/"
  status=0
  # The seeds are a few KiB; 4 KiB leaves room to grow a header or a table.
  UBSAN_OPTIONS=print_stacktrace=1 "$build/fuzz_$target" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  faults=$(find "$work/artifacts" -type f | wc -l)
  echo "fuzz $target: ${runs:-unknown} executions, $faults faults"
  if [ "$status" -ne 0 ] || [ "$faults" -ne 0 ]; then
    failed=1
    tail -n 40 "$work/log"
    find "$work/artifacts" -type f
  fi
done
exit "$failed"
