#!/usr/bin/env bash
# The real program under Xvfb with a window manager (openbox): a click on a
# window that a prompt or box blocks leaves the keyboard with the prompt or
# box in front. A prompt over the page editor takes the password after a
# click on the editor, and the editor has the keys once it is answered; the
# same over the Add bookmark dialog; a click on the main window under a box
# and under a prompt.
# modal_click_wm_xvfb.sh VIEWER MAKE_SAMPLE_PDF [SHOTS_DIR]
set -u
viewer=$1
make_pdf=$2
shots=${3:-}
bin=$(dirname "$viewer")
title="Tarvok PDF Viewer  Ver. 1.3.0"
prompt_title="Password required"
. "$(dirname "$0")/xvfb_app.sh"
shot() { [[ -n $shots ]] && "$bin/screen_grab" "$shots/$1.png" 2>/dev/null; }
trap '{ kill -KILL $(jobs -p); wait; } 2>/dev/null; rm -rf "$work"' EXIT
"$make_pdf" "$work/doc.pdf" || exit 1
printf 'this is no PDF\n' >"$work/bad.pdf"
for f in a b c; do qpdf --encrypt pw owner-pw 256 -- "$work/doc.pdf" "$work/locked-$f.pdf" || exit 1; done

start_openbox || exit 1

active_id() { xdotool getactivewindow 2>/dev/null; }
focus_id() { xdotool getwindowfocus -f 2>/dev/null; }
# wait_until COMMAND...: until it succeeds (at most a minute).
wait_until() {
    local end=$((SECONDS + 60))
    while ((SECONDS < end)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
other_active() { [[ -n $(active_id) && $(active_id) != "$1" ]]; }
has_focus() { [[ $(focus_id) == "$1" ]]; }
none_shown() { [[ $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l) == 0 ]]; }
hand_off() { "$exe" "$1" || fail "the later start with $1 exited with $?"; }
# Each step needs the one before: the first failure ends the run.
stop() {
    fail "$@"
    exit $failures
}

# click_beside UNDER FRONT: a click on the window UNDER, at a corner that
# FRONT does not cover; returns once FRONT has had the focus back (what the
# click set off has settled then), or the click left the focus alone.
click_beside() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    local x=$((X + 30)) y=$((Y + HEIGHT - 30))
    eval "$(xdotool getwindowgeometry --shell "$2")"
    if ((x >= X && x < X + WIDTH && y >= Y && y < Y + HEIGHT)); then
        stop "no place to click beside the window in front"
    fi
    local out=$work/focus-return.$RANDOM
    "$bin/focus_return" "$2" 30 >"$out" &
    local watcher=$!
    wait_until grep -q ready "$out" || stop "the focus watcher did not start"
    xdotool mousemove $x $y click 1
    wait "$watcher" || echo "note: the click left the focus where it was"
}

# type_password PROMPT WHAT: the password typed into the prompt in front; it closes.
type_password() {
    xdotool type --delay 20 pw
    xdotool key Return
    wait_until none_shown "$prompt_title" || stop "the prompt did not take the password $2 ($(active_name))"
}

start_viewer "$work/doc.pdf"
pid=$!
wait_active "$title" || fail "the window did not take the focus"
main=$(active_id)
wait_first_page $pid || fail "the window did not draw its first page"

# --- A prompt over the page editor, a click on the editor.
xdotool key ctrl+e
wait_until other_active "$main" || stop "the page editor did not take the focus"
editor=$(active_id)
hand_off "$work/locked-a.pdf"
wait_active "$prompt_title" || stop "the prompt over the editor is not the active window ($(active_name))"
prompt=$(active_id)
shot prompt-over-editor
click_beside "$editor" "$prompt"
shot prompt-after-click
type_password "$prompt" "after a click on the editor"
# The keys go to the editor again, not to the main window under it:
# Escape closes the unchanged editor.
wait_until has_focus "$editor" || stop "after the prompt the editor did not get the focus back ($(active_name))"
xdotool key Escape
wait_until has_focus "$main" || stop "after the prompt the editor did not take Escape ($(active_name))"

# --- A prompt over the Add bookmark dialog, moved aside so that a part of it shows.
xdotool key ctrl+b
wait_active "Add bookmark" || stop "ctrl+b did not open the Add bookmark dialog ($(active_name))"
dialog=$(active_id)
xdotool windowmove "$dialog" 20 20
moved_aside() {
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    ((X < 200 && Y < 200))
}
wait_until moved_aside || stop "the bookmark dialog did not move aside"
hand_off "$work/locked-b.pdf"
wait_active "$prompt_title" || stop "the prompt over the bookmark dialog is not the active window ($(active_name))"
prompt=$(active_id)
click_beside "$dialog" "$prompt"
type_password "$prompt" "after a click on the bookmark dialog"
wait_until has_focus "$dialog" || stop "after the prompt the bookmark dialog did not get the focus back ($(active_name))"
xdotool type --delay 20 marked
xdotool key Return
wait_until none_shown "Add bookmark" || stop "the bookmark dialog did not take its name after the prompt ($(active_name))"
wait_until has_focus "$main" || stop "after the bookmark dialog the window did not get the focus back"

# --- A click on the main window under a box, then under a prompt.
hand_off "$work/bad.pdf"
wait_active "Cannot open the file" || stop "the open error is not the active window ($(active_name))"
box=$(active_id)
click_beside "$main" "$box"
shot box-after-click
xdotool key Return
wait_until none_shown "Cannot open the file" || stop "the box did not take Return after a click on the window under it"
wait_until has_focus "$main" || stop "after the box the window did not get the focus back"
hand_off "$work/locked-c.pdf"
wait_active "$prompt_title" || stop "the prompt over the window is not the active window ($(active_name))"
prompt=$(active_id)
click_beside "$main" "$prompt"
type_password "$prompt" "after a click on the window under it"
wait_until has_focus "$main" || stop "after the last prompt the window did not get the focus back"
shot all-answered

kill -TERM $pid
wait_exit $pid 30 || { fail "SIGTERM did not end the window"; kill -KILL $pid 2>/dev/null; }
for f in locked-a locked-b locked-c; do
    grep -q "\"path\": \"$work/$f.pdf\"" "$app/config.json" 2>/dev/null || fail "$f.pdf was not opened with its password"
done
grep -q '"marked"' "$app/config.json" 2>/dev/null || fail "the bookmark named after the prompt was not stored"
exit $failures
