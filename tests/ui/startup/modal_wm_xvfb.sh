#!/usr/bin/env bash
# The real program under Xvfb with a window manager (openbox), as a user
# drives it: run inside xvfb-run. A box from a hand-off over the page editor
# is answered and the editor takes keys again; SIGTERM ends it all; dialogs
# take the keyboard and give it back; a burst of 200 later starts leaves a
# window that answers.
# modal_wm_xvfb.sh VIEWER MAKE_SAMPLE_PDF [SHOTS_DIR]
set -u
viewer=$1
make_pdf=$2
shots=${3:-}
bin=$(dirname "$viewer")
title="Tarvok PDF Viewer  Ver. 1.3.0"
. "$(dirname "$0")/xvfb_app.sh"
trap '{ kill -KILL $(jobs -p); wait; } 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/burst"
"$make_pdf" "$work/doc.pdf" || exit 1
printf 'this is no PDF\n' >"$work/bad.pdf"
qpdf --encrypt pw owner-pw 256 -- "$work/doc.pdf" "$work/locked.pdf" || exit 1

start_openbox || exit 1

active_id() { xdotool getactivewindow 2>/dev/null; }
# wait_active_id ID: until that window is active.
wait_active_id() {
    for _ in $(seq 600); do
        [[ $(active_id) == "$1" ]] && return 0
        sleep 0.05
    done
    return 1
}
hand_off() { "$exe" "$1" || fail "the later start with $1 exited with $?"; }

# --- A box over the page editor (a hand-off of a damaged file).
start_viewer "$work/doc.pdf"
first=$!
wait_active "$title" || fail "the window did not take the focus"
main=$(active_id)
wait_first_page $first || fail "the window did not draw its first page"
xdotool key ctrl+e
for _ in $(seq 600); do [[ -n $(active_id) && $(active_id) != "$main" ]] && break; sleep 0.05; done
editor=$(active_id)
[[ $editor != "$main" ]] || fail "the page editor did not take the focus"
xdotool key Delete
sleep 0.3
hand_off "$work/bad.pdf"
wait_active "Cannot open the file" || fail "the open error over the editor is not the active window ($(active_name))"
shot box-over-editor
xdotool key Return
wait_active_id "$editor" || fail "after the box the editor did not get the keyboard back ($(active_name))"
# The editor takes keys again: Escape asks about the deleted page.
xdotool key Escape
wait_active "Page editor" || fail "the editor did not take Escape after the box ($(active_name))"
xdotool key Return  # No: the editor stays
wait_active_id "$editor" || fail "after its question the editor did not get the keyboard back"
# A click answers too.
hand_off "$work/bad.pdf"
wait_active "Cannot open the file" || fail "the second open error is not the active window"
eval "$(xdotool getactivewindow getwindowgeometry --shell)"
# OK sits at the bottom right of the box.
xdotool mousemove $((X + WIDTH - 60)) $((Y + HEIGHT - 30)) click 1
wait_active_id "$editor" || fail "after a click on OK the editor did not get the keyboard back"

# SIGTERM with the editor and a box open: the session is written. The time
# it takes is reported; a loaded machine says nothing about the program's.
hand_off "$work/bad.pdf"
wait_active "Cannot open the file" || fail "the third open error is not the active window"
start=$(date +%s%N)
kill -TERM $first
wait_exit $first 30
code=$?
elapsed=$((($(date +%s%N) - start) / 1000000))
echo "SIGTERM over the editor and a box: ended in ${elapsed} ms"
[[ $code == 0 ]] || { fail "SIGTERM over the editor and a box ended with $code"; kill -KILL $first 2>/dev/null; }
grep -q "\"path\": \"$work/doc.pdf\"" "$app/config.json" 2>/dev/null || fail "the session was not written"

# --- Dialogs take the keyboard and give it back.
start_viewer "$work/doc.pdf"
second=$!
wait_active "$title" || fail "the second window did not take the focus"
wait_first_page $second || fail "the second window did not draw its first page"
xdotool key ctrl+o
wait_active "Open PDF" || fail "the open dialog did not take the focus ($(active_name))"
xdotool key Escape
wait_active "$title" || fail "the open dialog did not give the focus back"
hand_off "$work/locked.pdf"
wait_active "Password required" || fail "the password prompt did not take the focus ($(active_name))"
shot password-prompt
xdotool key Escape
wait_active "$title" || fail "the password prompt did not give the focus back"
kill -TERM $second
wait_exit $second 30 || { fail "SIGTERM did not end the second window"; kill -KILL $second 2>/dev/null; }

# --- 200 later starts at once, each with its own file.
rm -f "$app/config.json"
start_viewer "$work/doc.pdf"
third=$!
wait_active "$title" || fail "the third window did not take the focus"
wait_first_page $third || fail "the third window did not draw its first page"
for i in $(seq 200); do cp "$work/doc.pdf" "$work/burst/doc-$i.pdf"; done
pids=()
for i in $(seq 200); do "$exe" "$work/burst/doc-$i.pdf" & pids+=($!); done
for p in "${pids[@]}"; do
    wait_exit "$p" 60 || { fail "a later start of the burst did not end"; kill -KILL "$p" 2>/dev/null; }
done
start=$(date +%s%N)
[[ $(xdotool search --onlyvisible --name "$title" | wc -l) == 1 ]] || fail "the burst opened windows of its own"
xdotool key ctrl+o
wait_active "Open PDF" 60 || fail "after the burst the window did not answer ctrl+o ($(active_name))"
elapsed=$((($(date +%s%N) - start) / 1000000))
echo "after 200 hand-offs the window answered ctrl+o ${elapsed} ms after the last start ended"
xdotool key Escape
wait_active "$title" || fail "after the burst the open dialog did not give the focus back"
shot burst
kill -TERM $third
wait_exit $third 30 || { fail "SIGTERM did not end the window with 200 tabs"; kill -KILL $third 2>/dev/null; }
[[ $(grep -c '"path": ' "$app/config.json" 2>/dev/null) -ge 20 ]] || fail "the burst's session was not written"

exit $failures
