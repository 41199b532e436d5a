#!/usr/bin/env bash
# Large scans against a small file with the same first page, through the real
# program: whole-process start to page 1 drawn for a ~100 MB scan-like PDF
# (34 pages, each one image of incompressible bytes) and for the ~3 MB file
# of its first page alone, runs of the two taking turns; then five such scans
# in five tabs of one window (the first on the command line, the others
# handed to it by later starts) and the window's peak RSS (VmHWM) once all
# five are open and the process has gone idle.
# usage: xvfb-run -a bench/startup/large_scans.sh BUILD_BIN_DIR [RUNS]
set -euo pipefail
bin=$1
runs=${2:-5}
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR" "$work"' EXIT
# A folder of its own, so no settings file of another run is read.
cp -r "$bin/tarvok-pdf-viewer" "$bin/libpdfium.so" "$bin/locales" "$work/"
[ -f "$bin/pdfium.version" ] && cp "$bin/pdfium.version" "$work/"
image_bytes=2900000
"$bin/make_scan_pdf" "$work/scan1.pdf" 34 "$image_bytes"
"$bin/make_scan_pdf" "$work/first_page.pdf" 1 "$image_bytes"
for i in 2 3 4 5; do cp "$work/scan1.pdf" "$work/scan$i.pdf"; done
mkfifo "$work/signal"
viewer="$work/tarvok-pdf-viewer"

# One start: prints "<ms> <peak KiB>" once page 1 is drawn; leaves the
# process running as $pid. On a shared machine a start can end before its
# first picture without a word (another session's signal or display): it is
# tried again, twice at most.
start_drawn() {
  local t0 t1 line try rc
  for try in 1 2 3; do
    t0=$EPOCHREALTIME
    TARVOK_FIRST_PAGE_FD=3 "$viewer" "$@" >"$work/viewer.log" 2>&1 3>"$work/signal" &
    pid=$!
    if read -r -t 60 line <"$work/signal"; then
      t1=$EPOCHREALTIME
      local us=$(( (${t1/./} - ${t0/./}) ))
      echo "$((us / 1000)).$(printf '%03d' $((us % 1000))) ${line#first-page }"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    rc=0
    wait "$pid" || rc=$?
    echo "no first picture for $* (try $try; the viewer ended with status $rc)" >&2
    tail -n 20 "$work/viewer.log" >&2
    pid=
    rm -f "$work/config.json"
  done
  exit 1
}
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  rm -f "$work/config.json"
}
start_once() { start_drawn "$@"; stop; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One start of each first, not counted: the files reach the page cache.
start_once "$work/first_page.pdf" >/dev/null
start_once "$work/scan1.pdf" >/dev/null
small_ms=() scan_ms=()
for i in $(seq "$runs"); do
  if ((i % 2)); then
    read -r ms _ < <(start_once "$work/first_page.pdf"); small_ms+=("$ms")
    read -r ms _ < <(start_once "$work/scan1.pdf"); scan_ms+=("$ms")
  else
    read -r ms _ < <(start_once "$work/scan1.pdf"); scan_ms+=("$ms")
    read -r ms _ < <(start_once "$work/first_page.pdf"); small_ms+=("$ms")
  fi
  [ -n "${small_ms[-1]:-}" ] && [ -n "${scan_ms[-1]:-}" ] || exit 1
done
small=$(printf '%s\n' "${small_ms[@]}" | median)
scan=$(printf '%s\n' "${scan_ms[@]}" | median)
echo "start to page 1 drawn, median of $runs runs: $(stat -c %s "$work/scan1.pdf") bytes $scan ms, $(stat -c %s "$work/first_page.pdf") bytes (its first page) $small ms"
awk -v l="$scan" -v s="$small" 'BEGIN { printf "goal large_scan_first_page_vs_small %.3f\n", l / s }'

# CPU ticks the process has used.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Scan files the process holds open.
held() { ls -l "/proc/$1/fd" 2>/dev/null | grep -c '/scan[1-5]\.pdf$' || true; }

peaks=()
for i in $(seq 3); do
  start_drawn "$work/scan1.pdf" >/dev/null
  # Later starts hand their file to the running window and end.
  for n in 2 3 4 5; do timeout 30 "$viewer" "$work/scan$n.pdf" >/dev/null 2>&1 3>&- || exit 1; done
  for _ in $(seq 600); do [ "$(held "$pid")" -ge 5 ] && break; sleep 0.05; done
  [ "$(held "$pid")" -ge 5 ] || { echo "the five scans did not open" >&2; exit 1; }
  # Idle: no CPU tick over three samples 200 ms apart (bounded at 60 s).
  last=$(ticks "$pid") still=0
  for _ in $(seq 300); do
    sleep 0.2
    now=$(ticks "$pid")
    if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; fi
    last=$now
    [ "$still" -ge 3 ] && break
  done
  peaks+=("$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")")
  echo "five scans open: VmHWM ${peaks[-1]} KiB, VmRSS $(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status") KiB"
  stop
done
peak=$(printf '%s\n' "${peaks[@]}" | median)
awk -v k="$peak" 'BEGIN { printf "goal five_scans_peak_MiB %.1f\n", k / 1024 }'
