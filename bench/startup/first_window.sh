#!/usr/bin/env bash
# Whole-process start to page 1 of a sample document drawn, against a bare
# Qt Widgets window on the same display, runs of the two taking turns.
# Both programs write one line to the descriptor TARVOK_FIRST_PAGE_FD names
# once their first picture is on screen (the viewer: a frame with a page
# image painted), with their peak RSS at that moment; the clock stops when
# the line arrives. No screen polling: it would load the display it measures.
# Then, measured from outside by settled_frame where it is built: launch
# until the whole screen stops changing (two frames 50 ms apart identical),
# the viewer's whole window against the bare window, and the viewer on a
# labelled 36-page document against the same repeated to 10,008 pages.
# usage: xvfb-run -a bench/startup/first_window.sh BUILD_BIN_DIR [RUNS]
set -euo pipefail
bin=$1
runs=${2:-10}
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
work=$(mktemp -d)
trap 'rm -rf "$XDG_RUNTIME_DIR" "$work"' EXIT
# A folder of its own, so no settings file of another run is read.
cp -r "$bin/tarvok-pdf-viewer" "$bin/libpdfium.so" "$bin/locales" "$bin/bare_window" "$work/"
[ -f "$bin/pdfium.version" ] && cp "$bin/pdfium.version" "$work/"
"$bin/make_sample_pdf" "$work/sample.pdf"
# The sample repeated to 10,008 pages: a long document opens as fast as a
# short one.
pages=$(qpdf --show-npages "$work/sample.pdf")
copies=$(( (10008 + pages - 1) / pages ))
qpdf --empty --pages $(for _ in $(seq "$copies"); do printf '%s 1-z ' "$work/sample.pdf"; done) -- "$work/long.pdf"
mkfifo "$work/signal"
export TARVOK_FIRST_PAGE_FD=3

# One start: prints "<ms> <peak KiB>".
start_once() {
  local t0 t1 line pid
  t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 3>"$work/signal" &
  pid=$!
  if ! read -r -t 30 line <"$work/signal"; then
    kill "$pid" 2>/dev/null || true
    echo "no first picture from $1" >&2
    exit 1
  fi
  t1=$EPOCHREALTIME
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -f "$work/config.json"
  local us=$(( (${t1/./} - ${t0/./}) ))
  echo "$((us / 1000)).$(printf '%03d' $((us % 1000))) ${line#first-page }"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

viewer_ms=() viewer_kib=() bare_ms=() long_ms=() long_kib=()
# One start of each first, not counted: the files reach the page cache.
start_once "$work/bare_window" >/dev/null || exit 1
start_once "$work/tarvok-pdf-viewer" "$work/sample.pdf" >/dev/null || exit 1
start_once "$work/tarvok-pdf-viewer" "$work/long.pdf" >/dev/null || exit 1
for i in $(seq "$runs"); do
  if ((i % 2)); then
    read -r ms _ < <(start_once "$work/bare_window"); bare_ms+=("$ms")
    read -r ms kib < <(start_once "$work/tarvok-pdf-viewer" "$work/sample.pdf"); viewer_ms+=("$ms"); viewer_kib+=("$kib")
  else
    read -r ms kib < <(start_once "$work/tarvok-pdf-viewer" "$work/sample.pdf"); viewer_ms+=("$ms"); viewer_kib+=("$kib")
    read -r ms _ < <(start_once "$work/bare_window"); bare_ms+=("$ms")
  fi
  [ -n "${viewer_ms[-1]:-}" ] && [ -n "${bare_ms[-1]:-}" ] || exit 1
  read -r ms kib < <(start_once "$work/tarvok-pdf-viewer" "$work/long.pdf"); long_ms+=("$ms"); long_kib+=("$kib")
  [ -n "${long_ms[-1]:-}" ] || exit 1
done
viewer=$(printf '%s\n' "${viewer_ms[@]}" | median)
bare=$(printf '%s\n' "${bare_ms[@]}" | median)
kib=$(printf '%s\n' "${viewer_kib[@]}" | median)
echo "start to page 1 drawn, median of $runs runs: viewer $viewer ms, bare Qt window $bare ms; viewer peak RSS $kib KiB"
awk -v v="$viewer" -v b="$bare" 'BEGIN { printf "goal startup_vs_bare_window %.3f\n", v / b }'
awk -v k="$kib" 'BEGIN { printf "goal startup_peak_MiB %.1f\n", k / 1024 }'
long=$(printf '%s\n' "${long_ms[@]}" | median)
long_kib=$(printf '%s\n' "${long_kib[@]}" | median)
echo "the same start with $(qpdf --show-npages "$work/long.pdf") pages: $long ms, peak RSS $long_kib KiB"
awk -v l="$long" -v v="$viewer" 'BEGIN { printf "goal long_open_vs_sample %.3f\n", l / v }'
awk -v l="$long_kib" -v k="$kib" 'BEGIN { printf "goal long_open_extra_MiB %.1f\n", (l - k) / 1024 }'

if [ -x "$bin/settled_frame" ]; then
  unset TARVOK_FIRST_PAGE_FD
  # settle [--quiet MS] PROGRAM [ARG]: prints the milliseconds until the screen settled.
  settle() { "$bin/settled_frame" "$@" 2>/dev/null | awk '{ print $1 }'; rm -f "$work/config.json"; }
  settle "$work/bare_window" >/dev/null; settle "$work/tarvok-pdf-viewer" "$work/sample.pdf" >/dev/null
  whole_ms=() bare_whole_ms=()
  for i in $(seq "$runs"); do
    if ((i % 2)); then
      bare_whole_ms+=("$(settle "$work/bare_window")"); whole_ms+=("$(settle "$work/tarvok-pdf-viewer" "$work/sample.pdf")")
    else
      whole_ms+=("$(settle "$work/tarvok-pdf-viewer" "$work/sample.pdf")"); bare_whole_ms+=("$(settle "$work/bare_window")")
    fi
    [ -n "${whole_ms[-1]}" ] && [ -n "${bare_whole_ms[-1]}" ] || exit 1
  done
  whole=$(printf '%s\n' "${whole_ms[@]}" | median)
  bare_whole=$(printf '%s\n' "${bare_whole_ms[@]}" | median)
  echo "start until the screen settles, median of $runs runs: viewer $whole ms, bare Qt window $bare_whole ms"
  awk -v v="$whole" -v b="$bare_whole" 'BEGIN { printf "goal whole_window_vs_bare_window %.3f\n", v / b }'

  # A labelled 36-page document against itself repeated to 10,008 pages:
  # the long one's window, toolbar included, settles as soon as the short
  # one's, though its labels and sizes come in the background. The screen
  # must stay the same for a second, so a label replaced after a pause counts.
  quiet() { settle --quiet 1000 "$@"; }
  "$bin/make_labelled_pdf" "$work/labelled.pdf"
  short_pages=$(qpdf --show-npages "$work/labelled.pdf")
  qpdf --empty --pages $(for _ in $(seq $(( (10008 + short_pages - 1) / short_pages ))); do
    printf '%s 1-z ' "$work/labelled.pdf"; done) -- "$work/labelled_long.pdf"
  quiet "$work/tarvok-pdf-viewer" "$work/labelled.pdf" >/dev/null
  quiet "$work/tarvok-pdf-viewer" "$work/labelled_long.pdf" >/dev/null
  short_ms=() long_settle_ms=()
  for i in $(seq "$runs"); do
    if ((i % 2)); then
      short_ms+=("$(quiet "$work/tarvok-pdf-viewer" "$work/labelled.pdf")")
      long_settle_ms+=("$(quiet "$work/tarvok-pdf-viewer" "$work/labelled_long.pdf")")
    else
      long_settle_ms+=("$(quiet "$work/tarvok-pdf-viewer" "$work/labelled_long.pdf")")
      short_ms+=("$(quiet "$work/tarvok-pdf-viewer" "$work/labelled.pdf")")
    fi
    [ -n "${short_ms[-1]}" ] && [ -n "${long_settle_ms[-1]}" ] || exit 1
  done
  short=$(printf '%s\n' "${short_ms[@]}" | median)
  long_settle=$(printf '%s\n' "${long_settle_ms[@]}" | median)
  echo "start until the screen settles, median of $runs runs, labelled pages:" \
    "$(qpdf --show-npages "$work/labelled_long.pdf") pages $long_settle ms, $short_pages pages $short ms"
  awk -v l="$long_settle" -v s="$short" 'BEGIN { printf "goal long_settled_vs_short %.3f\n", l / s }'
fi
