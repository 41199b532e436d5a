#!/usr/bin/env bash
# Builds the benchmarks (Release), runs those that measure the program's
# speed and memory goals and prints one table: each goal, what this run
# measured, the goal and PASS or MISS. A MISS is a finding, not a failure:
# the exit status is non-zero only when a build or a run fails.
# usage: scripts/bench.sh [STARTUP_RUNS]   (JOBS=n for the build, default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build/bench-release
startup_runs=${1:-10}
# As in scripts/test.sh: cache hits whatever the build folder or the clone.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "bench: building into $build" >&2
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOK_BUILD_BENCH=ON -DTARVOK_BUILD_TESTS=OFF &&
       cmake --build "$build" -j"${JOBS:-2}"; } >"$tmp/build.log" 2>&1; then
  tail -n 40 "$tmp/build.log" >&2
  echo "bench: the build failed" >&2
  exit 1
fi
bin="$root/$build/bin"

failed=0
# run NAME LOG COMMAND...: a failed run is shown and counted, the others go on.
run() {
  local name=$1 log=$2
  shift 2
  echo "bench: running $name" >&2
  if ! "$@" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "bench: $name failed" >&2
    failed=1
  fi
}

run engine_render_bench "$tmp/engine.log" "$bin/engine_render_bench" \
  --benchmark_filter='^(TileThroughput|SearchThousandPages|RepeatedSearchThousandPages)(/|$)' \
  --benchmark_out="$tmp/engine.json" --benchmark_out_format=json
# One tab's whole search with hits on every page, 6,800 pages against 1,700.
run search_bench "$tmp/search.log" "$bin/search_bench" \
  --benchmark_filter='^BM_WholeSearchLongVsShort(/|$)' \
  --benchmark_out="$tmp/search.json" --benchmark_out_format=json
# What the hit list keeps per hit of a 6,800-page search, one line each.
run kept_hits_bench "$tmp/kept_hits.log" "$bin/kept_hits_bench" \
  --benchmark_filter='^KeptHitMemory(/|$)' \
  --benchmark_out="$tmp/kept_hits.json" --benchmark_out_format=json
run engine_save_bench "$tmp/save.log" "$bin/engine_render_bench" \
  --benchmark_filter='^SaveAsTenThousandPages(/|$)' \
  --benchmark_out="$tmp/save.json" --benchmark_out_format=json
run page_editor_bench "$tmp/editor.log" xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/page_editor_bench" \
  --benchmark_filter='^BM_OpenEditorOnManyPages/10000(/|$)' \
  --benchmark_out="$tmp/editor.json" --benchmark_out_format=json
run main_view_bench "$tmp/view.log" "$bin/main_view_bench" \
  --benchmark_filter='^(BM_ScrollFramePlusPaint|BM_ScrollThousandPagesMemory)(/|$)' \
  --benchmark_out="$tmp/view.json" --benchmark_out_format=json
# Direct printing against `lp` of the same file at a private scheduler's
# file queue, in interleaved rounds: a 36-page manual, 145 and 290 pages, a
# 60-page scan, the manual as 600 dpi grey bitmaps and cancelled during
# its bands (needs root, groff, ps2pdf, gs and qpdf; a few minutes); a
# page with a 30 MB string, two pages beyond what a direct attempt takes
# on and two on which its judge once ran away, against bitmaps (the 300 MB
# content's 14 bitmap jobs take 15-25 minutes; a runaway job is stopped
# after 120 s); the manual as 600 dpi grey bitmaps to a raster queue
# against `lp` to it (a few minutes); where one direct job's time goes.
run print_bench "$tmp/print.log" "$bin/print_bench" \
  --benchmark_filter='^(ManualAgainstLp|ManualBitmapsAgainstLp|RasterBitmapsAgainstLp|LongAgainstLp|ScanAgainstLp|DirectJobPhases|LongStringAgainstBitmaps|HeavyPagesDirectAttempt|RunawayPagesDirectAttempt)(/|$)' \
  --benchmark_out="$tmp/print.json" --benchmark_out_format=json
# The same documents printed from the whole window (offscreen) through the
# tab's print dialog, against `lp` in the same rounds (needs what print_bench
# needs; a minute or two).
run print_window_bench "$tmp/print-window.log" "$bin/print_window_bench" \
  --benchmark_filter='^(ManualFromWindowAgainstLp|LongFromWindowAgainstLp|ScanFromWindowAgainstLp)(/|$)' \
  --benchmark_out="$tmp/print-window.json" --benchmark_out_format=json
mkdir -m 700 "$tmp/runtime"
run first_window.sh "$tmp/startup.log" env XDG_RUNTIME_DIR="$tmp/runtime" \
  xvfb-run -a -s "-screen 0 1280x1024x24" bench/startup/first_window.sh "$bin" "$startup_runs"
# A key press to its first changed pixel in the real window.
run key_frame.sh "$tmp/keys.log" env XDG_RUNTIME_DIR="$tmp/runtime" \
  xvfb-run -a -s "-screen 0 1280x1024x24" bench/viewer/key_frame.sh "$bin" 12
mkdir -m 700 "$tmp/runtime-scans"
run large_scans.sh "$tmp/scans.log" env XDG_RUNTIME_DIR="$tmp/runtime-scans" \
  xvfb-run -a -s "-screen 0 1280x1024x24" bench/startup/large_scans.sh "$bin" 7

# counter FILE BENCHMARK COUNTER: the counter's value, empty when the
# benchmark or the counter is missing or the benchmark reported an error.
counter() {
  [ -s "$1" ] || return 0
  jq -r --arg name "$2" --arg counter "$3" '
    [.benchmarks[] | select(.name | test("^" + $name + "(/|$)"))
                   | select((.error_occurred // false) | not) | .[$counter] | select(. != null)]
    | first // empty' "$1"
}
startup_goal() { sed -n "s/^goal $1 //p" "$tmp/startup.log" 2>/dev/null | tail -n 1; }
key_goal() { sed -n "s/^goal $1 //p" "$tmp/keys.log" 2>/dev/null | tail -n 1; }
scans_goal() { sed -n "s/^goal $1 //p" "$tmp/scans.log" 2>/dev/null | tail -n 1; }

rows=()
# row GOAL VALUE UNIT TARGET_TEXT AWK_TEST: AWK_TEST uses v for the value.
row() {
  local goal=$1 value=$2 unit=$3 target=$4 test=$5 shown result
  if [ -z "$value" ]; then
    shown="not measured"
    result="-"
  else
    shown=$(awk -v v="$value" -v u="$unit" 'BEGIN { printf "%.2f%s", v, u }')
    result=$(awk -v v="$value" "BEGIN { print (($test) ? \"PASS\" : \"MISS\") }")
  fi
  rows+=("$goal"$'\t'"$shown"$'\t'"$target"$'\t'"$result")
}

# reference WHAT VALUE UNIT: a figure shown beside the goals, with none of its own.
reference() {
  rows+=("$1"$'\t'"$([ -n "$2" ] && awk -v v="$2" -v u="$3" 'BEGIN { printf "%.2f%s", v, u }' || echo "not measured")"$'\t'"(reference)"$'\t'"-")
}

# Start-up and opening (issues 29/31, goals as issue 39 set them anew).
row "whole window at start vs a bare Qt window (median)" "$(startup_goal whole_window_vs_bare_window)" "x" "<= 1.3x" "v <= 1.3"
row "start-up vs a bare Qt window (median)" "$(startup_goal startup_vs_bare_window)" "x" "<= 1.3x" "v <= 1.3"
row "start-up peak memory" "$(startup_goal startup_peak_MiB)" " MiB" "<= 45 MiB" "v <= 45"
row "10,008 pages to page 1 vs the sample" "$(startup_goal long_open_vs_sample)" "x" "<= 1.25x" "v <= 1.25"
row "10,008 pages: peak memory beyond the sample" "$(startup_goal long_open_extra_MiB)" " MiB" "<= +10 MiB" "v <= 10"
row "10,008 labelled pages: window settled vs 36 pages" "$(startup_goal long_settled_vs_short)" "x" "<= 1.25x" "v <= 1.25"
# Large scans: what a ~100 MB file costs follows what is read.
row "~100 MB scan to page 1 vs a 3 MB file of its page 1" "$(scans_goal large_scan_first_page_vs_small)" "x" "<= 1.3x" "v <= 1.3"
row "five ~100 MB scans in five tabs: peak memory" "$(scans_goal five_scans_peak_MiB)" " MiB" "<= 350 MiB" "v <= 350"
# Search.
row "first search, plain, vs PDFium page + text loading" \
  "$(counter "$tmp/engine.json" SearchThousandPages/0 speed_vs_pdfium_floor)" "x" ">= 0.95x" "v >= 0.95"
row "first search, regex, vs PDFium page + text loading" \
  "$(counter "$tmp/engine.json" SearchThousandPages/1 speed_vs_pdfium_floor)" "x" ">= 0.95x" "v >= 0.95"
row "first search, plain, vs pdftotext | grep -c" \
  "$(counter "$tmp/engine.json" SearchThousandPages/0 speed_vs_pdftotext_grep)" "x" ">= 1.0x" "v >= 1.0"
row "first search, regex, vs pdftotext | grep -c" \
  "$(counter "$tmp/engine.json" SearchThousandPages/1 speed_vs_pdftotext_grep)" "x" ">= 1.0x" "v >= 1.0"
# What the engine's own page and text loading alone reaches: no goal.
reference "  PDFium page + text loading vs pdftotext | grep -c" \
  "$(counter "$tmp/engine.json" SearchThousandPages/0 pdfium_floor_vs_pdftotext_grep)" "x"
for mode in 0 1; do
  name=$([ "$mode" = 0 ] && echo plain || echo regex)
  repeat=$(counter "$tmp/engine.json" "RepeatedSearchThousandPages/$mode" repeat_vs_first)
  row "repeated search, $name, vs the first" "$repeat" "x" ">= 20x (29: >= 5x)" "v >= 20"
  reference "  the same, hits on one page only" \
    "$(counter "$tmp/engine.json" "RepeatedSearchThousandPages/$mode" repeat_one_page_vs_first)" "x"
done
row "whole search in a tab, 6,800 pages vs 1,700 (hits on every page)" \
  "$(counter "$tmp/search.json" BM_WholeSearchLongVsShort long_vs_short)" "x" "<= 4.5x" "v <= 4.5"
reference "  longest event-loop gap in the 6,800-page search" \
  "$(counter "$tmp/search.json" BM_WholeSearchLongVsShort long_ui_gap_ms)" " ms"
row "memory per kept hit (one-line hits)" "$(counter "$tmp/kept_hits.json" KeptHitMemory bytes_per_hit)" \
  " B" "<= 80 B" "v <= 80"
row "search text kept per character" "$(counter "$tmp/engine.json" RepeatedSearchThousandPages/0 kept_bytes_per_char)" \
  " bytes" "<= 4 bytes" "v <= 4"
# Page editor and saving.
row "editor on 10,000 pages: first cells" "$(counter "$tmp/editor.json" BM_OpenEditorOnManyPages/10000 first_cells_median_ms)" \
  " ms" "<= 50 ms" "v <= 50"
row "Save As of 10,008 pages vs qpdf --pages" "$(counter "$tmp/save.json" SaveAsTenThousandPages time_vs_qpdf)" \
  "x time" "<= 2x" "v <= 2"
# Drawing and scrolling.
row "tile throughput vs a bare PDFium loop" "$(counter "$tmp/engine.json" TileThroughput throughput_vs_bare)" \
  "x" ">= 0.95x" "v >= 0.95"
row "scroll frame + paint, median" "$(counter "$tmp/view.json" BM_ScrollFramePlusPaint median_ms)" " ms" "< 4 ms" "v < 4"
row "scroll frame + paint, p99" "$(counter "$tmp/view.json" BM_ScrollFramePlusPaint p99_ms)" " ms" "< 12 ms" "v < 12"
bounded=$(counter "$tmp/view.json" BM_ScrollThousandPagesMemory memory_bounded)
growth=$(counter "$tmp/view.json" BM_ScrollThousandPagesMemory rss_growth_end_MiB)
back=$(counter "$tmp/view.json" BM_ScrollThousandPagesMemory rss_growth_back_MiB)
bound=$(counter "$tmp/view.json" BM_ScrollThousandPagesMemory memory_bound_MiB)
cache=$(counter "$tmp/view.json" BM_ScrollThousandPagesMemory cache_peak_MiB)
memory_goal="<= cache + 2 x file + 4 MiB"
if [ -n "$bounded" ] && [ -n "$growth" ] && [ -n "$back" ] && [ -n "$bound" ] && [ -n "$cache" ]; then
  rows+=("memory after 1,000 pages and back"$'\t'"$(awk -v g="$growth" -v b="$back" -v c="$cache" -v l="$bound" \
    'BEGIN { printf "+%.1f / +%.1f MiB (cache %.1f, bound %.1f)", g, b, c, l }')"$'\t'"$memory_goal"$'\t'"$(
    [ "$bounded" = 1 ] && echo PASS || echo MISS)")
else
  rows+=("memory after 1,000 pages and back"$'\t'"not measured"$'\t'"$memory_goal"$'\t'"-")
fi
# A key to the first changed pixel of the page area, within one frame at 60 Hz.
row "PageDown to its first changed frame (median)" "$(key_goal key_frame_PageDown_ms)" " ms" "<= 16.7 ms" "v <= 16.7"
row "Down to its first changed frame (median)" "$(key_goal key_frame_Down_ms)" " ms" "<= 16.7 ms" "v <= 16.7"
row "ctrl+= to its first changed frame (median)" "$(key_goal key_frame_ctrl_equal_ms)" " ms" "<= 16.7 ms" "v <= 16.7"

# Printing.
row "direct job of the 36-page manual vs the file's size" "$(counter "$tmp/print.json" ManualAgainstLp size_vs_file)" \
  "x" "<= 2x" "v <= 2"
# print_ratio WHAT BENCHMARK COUNTER GOAL [JSON]: the median of the rounds'
# ratios, the least and greatest round beside it, PASS at most GOAL; from
# print_bench's JSON unless another is given.
print_ratio() {
  local what=$1 json=${5:-$tmp/print.json} v lo hi
  v=$(counter "$json" "$2" "$3")
  lo=$(counter "$json" "$2" "${3}_min")
  hi=$(counter "$json" "$2" "${3}_max")
  if [ -z "$v" ]; then
    rows+=("$what"$'\t'"not measured"$'\t'"<= $4x"$'\t'"-")
    return
  fi
  rows+=("$what"$'\t'"$(awk -v v="$v" -v a="${lo:-$v}" -v b="${hi:-$v}" \
    'BEGIN { printf "%.2fx (rounds %.2f-%.2f)", v, a, b }')"$'\t'"<= $4x"$'\t'"$(
    awk -v v="$v" -v g="$4" 'BEGIN { print (v <= g) ? "PASS" : "MISS" }')")
}
# Each with the same in CPU time (ours or lp's, the scheduler's and its
# filters'), which a loaded machine does not stretch: no goal of its own.
print_ratio "manual, Print to job done vs lp -d QUEUE FILE" ManualAgainstLp time_vs_lp 1.5
reference "  the same in CPU time" "$(counter "$tmp/print.json" ManualAgainstLp time_vs_lp_cpu)" "x"
# The same manual as bitmaps (a changed file), 600 dpi grey, to the same queue.
print_ratio "manual as 600 dpi grey bitmaps, Print to job done vs lp" ManualBitmapsAgainstLp bitmaps_vs_lp 10
reference "  the same in CPU time" "$(counter "$tmp/print.json" ManualBitmapsAgainstLp bitmaps_vs_lp_cpu)" "x"
# The engine's own drawing of those bands at 600 dpi, kept nowhere, is the
# floor under any bitmap job (it alone may stand above 10x an lp that only
# copies the file); what the job adds to it is ours and the scheduler's.
print_ratio "  the same vs the engine drawing its bands alone" ManualBitmapsAgainstLp bitmaps_vs_drawing 2
row "  cancel during its bands to job end (median)" "$(counter "$tmp/print.json" ManualBitmapsAgainstLp cancel_ms)" \
  " ms" "<= 1000 ms" "v <= 1000"
reference "    the same until the queue held no job" "$(counter "$tmp/print.json" ManualBitmapsAgainstLp cancel_queue_ms)" \
  " ms"
# The same manual as bitmaps to a 600 dpi grey raster queue, against `lp`
# to it, whose scheduler draws the PDF with its own filters.
print_ratio "manual as 600 dpi grey bitmaps to a raster queue vs lp to it" RasterBitmapsAgainstLp bitmaps_vs_lp 1.5
reference "  the same in CPU time" "$(counter "$tmp/print.json" RasterBitmapsAgainstLp bitmaps_vs_lp_cpu)" "x"
reference "  the same vs the engine drawing its bands alone" \
  "$(counter "$tmp/print.json" RasterBitmapsAgainstLp bitmaps_vs_drawing)" "x"
print_ratio "145 pages, Print to job done vs lp -d QUEUE FILE" LongAgainstLp time_vs_lp 1.5
reference "  the same in CPU time" "$(counter "$tmp/print.json" LongAgainstLp time_vs_lp_cpu)" "x"
print_ratio "60-page JPEG scan, Print to job done vs lp -d QUEUE FILE" ScanAgainstLp time_vs_lp 1.5
reference "  the same in CPU time" "$(counter "$tmp/print.json" ScanAgainstLp time_vs_lp_cpu)" "x"
# From the window: the tab's print dialog, Print to job done.
print_ratio "manual, Print from the window to job done vs lp" ManualFromWindowAgainstLp time_vs_lp 1.5 \
  "$tmp/print-window.json"
reference "  the same in CPU time" "$(counter "$tmp/print-window.json" ManualFromWindowAgainstLp time_vs_lp_cpu)" "x"
print_ratio "145 pages, from the window to job done vs lp" LongFromWindowAgainstLp time_vs_lp 1.5 \
  "$tmp/print-window.json"
reference "  the same in CPU time" "$(counter "$tmp/print-window.json" LongFromWindowAgainstLp time_vs_lp_cpu)" "x"
print_ratio "60-page JPEG scan, from the window to job done vs lp" ScanFromWindowAgainstLp time_vs_lp 1.5 \
  "$tmp/print-window.json"
reference "  the same in CPU time" "$(counter "$tmp/print-window.json" ScanFromWindowAgainstLp time_vs_lp_cpu)" "x"
# Where one direct job's wall time goes, ms from its start (medians): the
# job's thread has read the file, judged the pages; the engine's last
# comparison; the PDF sent; the queue done. Then the scheduler's filters on
# the job's PDF against on the file (lp of each), and the engine's round
# trip alone on one thread: the pages on screen, the sheets.
for doc in manual long scan; do
  phases=""
  for c in read judged compared sent done; do
    v=$(counter "$tmp/print.json" "DirectJobPhases/$doc" "${c}_ms")
    phases+="${phases:+ / }${v:+$(printf %.0f "$v")}"
  done
  rows+=("direct job of $doc: read / judged / compared / sent / done"$'\t'"${phases:-not measured} ms"$'\t'"(reference)"$'\t'"-")
  reference "  lp of the job's PDF" "$(counter "$tmp/print.json" "DirectJobPhases/$doc" lp_job_ms)" " ms"
  reference "  lp of the file" "$(counter "$tmp/print.json" "DirectJobPhases/$doc" lp_ms)" " ms"
  reference "  round trip alone: pages on screen" "$(counter "$tmp/print.json" "DirectJobPhases/$doc" alone_screen_ms)" " ms"
  reference "  round trip alone: sheets drawn and compared" \
    "$(counter "$tmp/print.json" "DirectJobPhases/$doc" alone_vouch_ms)" " ms"
done
print_ratio "290 pages vs 145 pages, Print to job done" LongAgainstLp double_vs_single 2.2
reference "  the same in CPU time" "$(counter "$tmp/print.json" LongAgainstLp double_vs_single_cpu)" "x"
print_ratio "a page with a 30 MB string, direct vs bitmaps" LongStringAgainstBitmaps direct_vs_bitmap 2
row "  a direct job of it: cancel to job end (median)" "$(counter "$tmp/print.json" LongStringAgainstBitmaps cancel_ms)" \
  " ms" "<= 1000 ms" "v <= 1000"
# Pages beyond what a direct attempt takes on (goal: a small multiple of
# their bitmaps): the unchanged file tries
# direct, gives it up and goes as bitmaps, against bitmaps alone; and the job
# cancelled while its direct attempt reads and judges the page.
for heavy in "objects:400,000 objects" "content:300 MB content"; do
  print_ratio "${heavy#*:}: direct attempt then bitmaps vs bitmaps" "HeavyPagesDirectAttempt/${heavy%%:*}" \
    attempt_vs_bitmap 3
  row "  cancel during its direct attempt to job end" \
    "$(counter "$tmp/print.json" "HeavyPagesDirectAttempt/${heavy%%:*}" cancel_ms)" " ms" "<= 1000 ms" "v <= 1000"
  reference "    the longest round of it" "$(counter "$tmp/print.json" "HeavyPagesDirectAttempt/${heavy%%:*}" cancel_ms_max)" \
    " ms"
done
# Pages on which the judge once ran away, each job in a child process that
# is stopped after 120 s: such a row shows at least what it had reached and
# when it was stopped, and misses. The attempt's peak memory is beyond that
# of the same job as bitmaps alone.
# stopped_row WHAT VALUE STOPPED_S UNIT TARGET_TEXT AWK_TEST: as `row`, or
# when the guard stopped the run, its lower bound and MISS.
stopped_row() {
  if [ -z "$3" ]; then
    row "$1" "$2" "$4" "$5" "$6"
    return
  fi
  rows+=("$1"$'\t'"$(awk -v v="$2" -v u="$4" -v s="$3" \
    'BEGIN { printf ">= %.2f%s (stopped at %.0f s)", v, u, s }')"$'\t'"$5"$'\t'"MISS")
}
for runaway in "references:4,000 references to one 5,000-number array" "numbers:32 MiB of numbers, no operator"; do
  bench="RunawayPagesDirectAttempt/${runaway%%:*}"
  stopped=$(counter "$tmp/print.json" "$bench" attempt_stopped_s)
  if [ -z "$stopped" ]; then
    print_ratio "${runaway#*:}: direct attempt then bitmaps vs bitmaps" "$bench" attempt_vs_bitmap 3
  else
    stopped_row "${runaway#*:}: direct attempt then bitmaps vs bitmaps" \
      "$(counter "$tmp/print.json" "$bench" attempt_vs_bitmap)" "$stopped" "x" "<= 3x" "v <= 3"
  fi
  # It should go as bitmaps; a share above 0 says the judge let it through.
  reference "    share of its attempts that went out direct" \
    "$(counter "$tmp/print.json" "$bench" attempt_direct_share)" ""
  stopped_row "  peak memory its direct attempt adds (median)" "$(counter "$tmp/print.json" "$bench" attempt_extra_MiB)" \
    "$stopped" " MiB" "<= 64 MiB" "v <= 64"
  cancel_stopped=$(counter "$tmp/print.json" "$bench" cancel_stopped_s)
  stopped_row "  cancel during its direct attempt to job and thread end (median)" \
    "$(counter "$tmp/print.json" "$bench" cancel_ms)" "$cancel_stopped" " ms" "<= 1000 ms" "v <= 1000"
  reference "    the same until run_job returned" "$(counter "$tmp/print.json" "$bench" cancel_return_ms)" " ms"
done

# Hand-off burst: 1, 50 and 200 files handed to one window over the real
# socket; the time until every tab is titled and the active tab's frame, as
# ratios to one tab.
run hand_off_tabs_bench "$tmp/tabs.log" "$bin/hand_off_tabs_bench" \
  --benchmark_out="$tmp/tabs.json" --benchmark_out_format=json
tabs_ratio() { # COUNTER N: the counter with N tabs over the counter with one
  local one many
  one=$(counter "$tmp/tabs.json" "BM_HandOffTabs/1" "$1")
  many=$(counter "$tmp/tabs.json" "BM_HandOffTabs/$2" "$1")
  [ -n "$one" ] && [ -n "$many" ] && awk -v a="$many" -v b="$one" 'BEGIN { if (b > 0) printf "%.4f", a / b }'
}
row "50 hand-off tabs titled vs one" "$(tabs_ratio titled_ms 50)" "x" "<= 50x" "v <= 50"
row "200 hand-off tabs titled vs one" "$(tabs_ratio titled_ms 200)" "x" "<= 200x" "v <= 200"
row "active tab's frame, 200 tabs vs one" "$(tabs_ratio frame_median_ms 200)" "x" "<= 1.5x" "v <= 1.5"

# The settings sheet's Apply 3 s into a search of 5,100 pages (about a
# million hits), offscreen: the window's longest stall while Apply runs,
# against the search's own longest stall in the same run.
run apply_during_search_bench "$tmp/apply.log" "$bin/apply_during_search_bench" \
  --benchmark_out="$tmp/apply.json" --benchmark_out_format=json
apply_stall=$(counter "$tmp/apply.json" BM_ApplyDuringLongSearch apply_stall_ms)
search_stall=$(counter "$tmp/apply.json" BM_ApplyDuringLongSearch search_stall_ms)
row "Apply during a long search: longest stall vs the search's own" "$(
  [ -n "$apply_stall" ] && [ -n "$search_stall" ] &&
    awk -v a="$apply_stall" -v b="$search_stall" 'BEGIN { if (b > 0) printf "%.4f", a / b }')" "x" "<= 10x" "v <= 10"
reference "  the stall itself" "$apply_stall" " ms"

# Benchmarks that keep their run and rows in a file of their own.
for rows_file in bench/*/rows.sh; do
  . "$rows_file"
done

{
  printf 'what\tmeasured\tgoal\tresult\n----\t--------\t----\t------\n'
  printf '%s\n' "${rows[@]}"
} | awk -F'\t' '{ for (i = 1; i <= NF; ++i) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END { for (r = 1; r <= NR; ++r) printf "%-*s  %-*s  %-*s  %s\n", w[1], cell[r, 1], w[2], cell[r, 2], w[3], cell[r, 3], cell[r, 4] }'

exit "$failed"
