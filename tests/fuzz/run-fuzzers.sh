#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time, all at once, from its committed seed corpus.
#   tests/fuzz/run-fuzzers.sh [BUILD_DIR]      (default: build-fuzz at the top)
# PLINKARD_FUZZ_SECONDS sets the time per target (default 60); 0 only runs the
# seed corpus once, as a regression check.
# New inputs go to BUILD_DIR/corpus-<target>, a crashing one to
# BUILD_DIR/artifacts; the committed corpus is only read.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build-fuzz}"
seconds="${PLINKARD_FUZZ_SECONDS:-60}"
targets=(splitname fixquotes like jet)

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/artifacts"
mkdir -p "$build/artifacts"

limit=(-max_total_time="$seconds")
[ "$seconds" -eq 0 ] && limit=(-runs=0)

pids=()
for t in "${targets[@]}"; do
  rm -rf "$build/corpus-$t"
  mkdir -p "$build/corpus-$t"
  # Leak checks stay on; the UI platform is never loaded here.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz_$t" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
      "$build/corpus-$t" "$here/corpus/$t" >"$build/fuzz_$t.log" 2>&1 &
  pids+=($!)
done

failed=0
failures=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  log="$build/fuzz_$t.log"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    seeds="$(find "$here/corpus/$t" -type f | wc -l)"
    found="$(find "$build/corpus-$t" -type f | wc -l)"
    echo "fuzz_$t: ${runs:-?} inputs in ${seconds} s from $seeds seeds ($found new), no failure"
  else
    failed=1
    failures=$((failures + 1))
    echo "fuzz_$t FAILED; the input is in $build/artifacts/; log:" >&2
    tail -60 "$log" >&2
  fi
done
# One closing line a test runner's reader understands.
echo "fuzz: $(( ${#targets[@]} - failures )) passed, $failures failed"
exit "$failed"
