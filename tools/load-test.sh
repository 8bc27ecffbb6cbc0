#!/usr/bin/env bash
# The Wine suite on a loaded machine: runs the CTest tests of build/win a number of times while one
# busy loop per core keeps every core busy, then lists each test that failed at least once, in how
# many runs, with the first line of each of its failures. Exits non-zero when any test failed.
# Needs the build (tools/build.sh) and the Wine prefixes (tools/wine-prefix.sh). Each run's output
# is kept in build/load-test/run-N.log.
#   bash tools/load-test.sh [runs] [ctest arguments...]    (default 1 run of the whole suite)
#   bash tools/load-test.sh 5 -R FaultsAndLoad             (five runs of the tests that match)
#   taskset -c 0,1 bash tools/load-test.sh 5                (two cores, two busy loops, as on CI)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-1}
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [runs] [ctest arguments...]" >&2
  exit 2
fi
shift $(($# > 0 ? 1 : 0))
out=$here/build/load-test
cores=$(nproc)
jobs=$((cores < 4 ? cores : 4))

# The loops end with the script, however it ends: the trap ends them at once, and each loop also
# stops by itself once the script's process is gone (even when it was killed outright).
loop_pids=()
stop_load() {
  if [ "${#loop_pids[@]}" -gt 0 ]; then kill "${loop_pids[@]}" 2>/dev/null || true; fi
  wait 2>/dev/null || true
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$cores"); do
  (while kill -0 "$$" 2>/dev/null; do :; done) &
  loop_pids+=($!)
done

# The failures of one run's output, one line each: "test<TAB>first line of its failure". ctest prints
# a test's output right after its result line; GoogleTest says where it failed on a "...: Failure"
# line and what failed on the next one. A test that says neither is given its result and last line.
failures_of() {
  awk '
    function flush() {
      if (name == "") return
      if (message == "") message = result (last == "" ? "" : ": " last)
      print name "\t" message
      name = ""
    }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / || /^ *Start +[0-9]+: / || /^[0-9]+% tests passed/ {
      flush()
      if ($0 ~ / Test +#/ && $0 !~ / Passed /) {
        name = $0; sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
        result = $0; sub(/ +[0-9.]+ sec$/, "", result); sub(/.*\*\*\*|.*\.\.\. */, "", result)
        message = ""; last = ""; at = ""
      }
      next
    }
    name == "" { next }
    at != "" { message = at ": " $0; at = ""; next }
    message == "" && /: Failure$/ { at = $0; sub(/: Failure$/, "", at); sub(/.*[\/\\]/, "", at); next }
    NF > 0 { last = $0 }
    END { flush() }
  ' "$1"
}

mkdir -p "$out"
rm -f "$out"/run-*.log "$out"/failures.tsv*
echo "load-test: $runs run(s) of the Wine suite, $jobs tests at a time, $cores busy loops on $cores cores"
for run in $(seq "$runs"); do
  log=$out/run-$run.log
  start=$SECONDS
  status=0
  bash "$here/tools/with-display.sh" \
    ctest --test-dir "$here/build/win" --output-on-failure --timeout 300 -j "$jobs" "$@" >"$log" 2>&1 || status=$?
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary (ctest exited with $status)")
  echo "run $run: $summary ($((SECONDS - start)) s)"
  failures_of "$log" | sed "s/^/$run\t/" >>"$out/failures.tsv.new"
done
touch "$out/failures.tsv.new"
mv "$out/failures.tsv.new" "$out/failures.tsv"

if [ ! -s "$out/failures.tsv" ]; then
  echo "load-test: every test passed in every run"
  exit 0
fi
echo "load-test: failed at least once (runs out of $runs; first line of each different failure):"
awk -F '\t' '
  !($2 in runsOf) { order[++tests] = $2 }
  !(($2, $1) in seen) { seen[$2, $1] = 1; runsOf[$2]++ }
  !(($2, $3) in said) { said[$2, $3] = 1; messages[$2] = messages[$2] "\n    " $3 }
  END { for (i = 1; i <= tests; ++i) print "  " order[i] " (" runsOf[order[i]] " of '"$runs"')" messages[order[i]] }
' "$out/failures.tsv"
exit 1
