#!/usr/bin/env bash
# The real program under Xvfb, as a user starts it: run inside xvfb-run.
# startup_xvfb.sh VIEWER MAKE_SAMPLE_PDF [SCREEN_GRAB SHOT.png]
set -u
viewer=$1
make_pdf=$2
grab=${3:-}
shot=${4:-}
bin=$(dirname "$viewer")
title="Tarvok PDF Viewer  Ver. 1.3.0"
. "$(dirname "$0")/xvfb_app.sh"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
"$make_pdf" "$work/x.PDF" || exit 1

# wait_window NAME [PID]: the id of the first visible window of that name.
wait_window() {
    local id
    for _ in $(seq 600); do
        if [[ -n ${2:-} ]]; then
            id=$(xdotool search --onlyvisible --pid "$2" --name "$1" 2>/dev/null | head -1)
        else
            id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        fi
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# geometry ID: "X Y W H"
geometry() {
    xdotool getwindowgeometry --shell "$1" | awk -F= '{v[$1]=$2} END {print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]}'
}
# wait_geometry ID "X Y W H": until the window stands there; prints where it is.
wait_geometry() {
    local got
    for _ in $(seq 200); do
        got=$(geometry "$1")
        [[ $got == "$2" ]] && break
        sleep 0.05
    done
    echo "$got"
}
# First start, no settings: 1000 by 700, centred on the 1280 x 1024 screen.
"$exe" &
first=$!
win=$(wait_window "$title" $first) || { fail "no window titled '$title'"; exit 1; }
got=$(wait_geometry "$win" "140 162 1000 700")
[[ $got == "140 162 1000 700" ]] || fail "first window at '$got', expected '140 162 1000 700'"
[[ -n $grab && -n $shot ]] && "$grab" "$shot"

# A later start hands over a relative path and ends at once.
start=$(date +%s%N)
(cd "$work" && exec "$exe" x.PDF) &
second=$!
wait_exit $second 30
code=$?
elapsed=$((($(date +%s%N) - start) / 1000000))
[[ $code == 0 ]] || fail "the later start exited with $code"
echo "hand-off start took ${elapsed} ms"
[[ $(xdotool search --onlyvisible --name "$title" | wc -l) == 1 ]] || fail "the later start opened a window"
kill -0 $first 2>/dev/null || fail "the first instance has gone"

# Sixteen stalled clients on the socket hold up no later start: it still
# hands off (the same file: no new tab) and ends at once.
XDG_RUNTIME_DIR=$work/run "$bin/hand_off_stall" 16 3 >"$work/stall.out" &
staller=$!
for _ in $(seq 300); do grep -q ready "$work/stall.out" && break; sleep 0.1; done
grep -q ready "$work/stall.out" || fail "the stalled clients could not connect"
(cd "$work" && exec "$exe" x.PDF) &
later=$!
wait_exit $later 30
code=$?
[[ $code == 0 ]] || { fail "with stalled clients the later start exited with $code"; kill -TERM $later 2>/dev/null; }
[[ $(xdotool search --onlyvisible --name "$title" | wc -l) == 1 ]] || fail "with stalled clients the later start opened a window"
wait $staller

# Moved, then ended by SIGTERM: the quit hook writes the placement and the
# handed-over file, absolute.
xdotool windowmove "$win" 50 60
wait_geometry "$win" "50 60 1000 700" >/dev/null
# The server has moved it; give the program a moment to hear of it.
sleep 0.5
kill -TERM $first
wait_exit $first 30
code=$?
[[ $code == 0 ]] || fail "SIGTERM ended the first instance with $code"
config=$(cat "$app/config.json" 2>/dev/null)
grep -q '"x": 50' <<<"$config" && grep -q '"y": 60' <<<"$config" && grep -q '"width": 1000' <<<"$config" ||
    fail "config.json lacks the placement: $config"
grep -q "\"path\": \"$work/x.PDF\"" <<<"$config" || fail "config.json lacks the handed-over file: $config"

# The next start reopens where the window was.
"$exe" &
third=$!
win=$(wait_window "$title" $third) || fail "no window on the next start"
got=$(wait_geometry "$win" "50 60 1000 700")
[[ $got == "50 60 1000 700" ]] || fail "reopened at '$got', expected '50 60 1000 700'"

# The lock held by someone who does not listen: a full instance of its own.
mkdir -p "$work/run2" && chmod 700 "$work/run2"
XDG_RUNTIME_DIR=$work/run2 flock "$work/run2/TarvokPDFViewer.instance" sleep 30 >/dev/null 2>&1 &
holder=$!
for _ in $(seq 300); do
    XDG_RUNTIME_DIR=$work/run2 flock -n "$work/run2/TarvokPDFViewer.instance" true 2>/dev/null || break
    sleep 0.1
done
XDG_RUNTIME_DIR=$work/run2 "$exe" "$work/x.PDF" &
fourth=$!
wait_window "$title" $fourth >/dev/null || fail "a start that found the lock but no listener opened no window"
kill -TERM $fourth $third
wait_exit $fourth 30
wait_exit $third 30
kill $holder 2>/dev/null

# Without the library: the error box, and closing it ends with exit code 1.
rm "$app/libpdfium.so"
"$exe" &
fifth=$!
box=$(wait_window "PDF engine error" $fifth) || fail "no engine error box"
if [[ -n $box ]]; then
    # The box takes the focus itself.
    for _ in $(seq 600); do
        [[ $(xdotool getwindowfocus getwindowname 2>/dev/null) == "PDF engine error" ]] && break
        sleep 0.05
    done
    xdotool key Return
fi
wait_exit $fifth 30
code=$?
[[ $code == 1 ]] || fail "closing the engine error box exited with $code"

# No display to put a window on: the fixed message and exit code 101.
echo '{"screens": []}' >"$work/no_screens.json"
err=$(QT_QPA_PLATFORM=offscreen:configfile=$work/no_screens.json timeout 60 "$exe" 2>&1 >/dev/null)
code=$?
[[ $code == 101 ]] || fail "without a display the program exited with $code"
grep -q '^ウィンドウの生成に失敗しました: .' <<<"$err" || fail "without a display it wrote '$err'"

exit $failures
