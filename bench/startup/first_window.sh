#!/usr/bin/env bash
# Whole-process start to the first shown window of the real program, under
# Xvfb: the time from launch until X reports the mapped, titled window.
# usage: xvfb-run -a bench/startup/first_window.sh BUILD_BIN_DIR [RUNS]
set -euo pipefail
bin=$1
runs=${2:-10}
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
work=$(mktemp -d)
trap 'rm -rf "$XDG_RUNTIME_DIR" "$work"' EXIT
# A folder of its own, so no settings file of another run is read.
cp -r "$bin/tarvok-pdf-viewer" "$bin/libpdfium.so" "$bin/locales" "$work/"
[ -f "$bin/pdfium.version" ] && cp "$bin/pdfium.version" "$work/"

times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$work/tarvok-pdf-viewer" >/dev/null 2>&1 &
  pid=$!
  # xdotool's own --sync waits half a second between looks; look every 5 ms.
  until xdotool search --onlyvisible --name "Tarvok PDF Viewer  Ver. 1.3.0" >/dev/null 2>&1; do sleep 0.005; done
  end=$(date +%s%N)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -f "$work/config.json"
  times+=($(((end - start) / 1000000)))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "start to first window, ms over $runs runs: min $(echo "$sorted" | head -1)" \
     "median $(echo "$sorted" | sed -n "$(((runs + 1) / 2))p") max $(echo "$sorted" | tail -1) (goal: 300)"
