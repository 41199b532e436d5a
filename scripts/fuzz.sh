#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for
# SECONDS (default 60): scripts/fuzz.sh [SECONDS [TARGET...]], every target
# when none is named (`scripts/fuzz.sh 600 print_diff` runs that one alone).
# New inputs go to build/fuzz/found/<target>; a crash is kept in
# build/fuzz/crashes/<target>/ and fails the script: copy it to
# fuzz/regressions/<target>/ once fixed, so that CI replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
scripts/setup.sh

build=build/fuzz
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++-19 -DTARVOK_FUZZ=ON
targets=(settings locale keystroke page_range stored_settings theme engine print_judge content_rewrite print_diff)
[ $# -gt 0 ] && targets=("$@")
cmake --build "$build" --target fuzz_engine_corpus fuzz_print_judge_corpus fuzz_print_diff_corpus "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
status=0
for t in "${targets[@]}"; do
  seeds=(fuzz/corpus/$t)
  [ "$t" = engine ] && seeds=("$build/fuzz/corpus/engine")
  [ "$t" = print_judge ] && seeds=("$build/fuzz/corpus/print_judge")
  # Direct printing drawn three ways: the judge's seeds and the grammar's.
  [ "$t" = print_diff ] && seeds=("$build/fuzz/corpus/print_judge" "$build/fuzz/corpus/print_diff")
  # Without a bound, the longest seed sets the longest input: the settings
  # and locale readers' megabyte regressions would slow every run.
  limit=()
  [ "$t" = settings ] || [ "$t" = locale ] && limit=(-max_len=65536)
  found=$build/found/$t crashes=$build/crashes/$t
  mkdir -p "$found" "$crashes" "fuzz/regressions/$t"
  echo "fuzz: $t for ${seconds}s"
  if ! "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 "${limit[@]}" \
      -print_final_stats=1 -artifact_prefix="$crashes/" "$found" "${seeds[@]}" "fuzz/regressions/$t" \
      >"$build/$t.log" 2>&1; then
    echo "fuzz: $t FAILED, see $build/$t.log and $crashes/" >&2
    tail -n 30 "$build/$t.log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$build/$t.log" || true
  fi
done
exit "$status"
