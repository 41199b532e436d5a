#!/usr/bin/env bash
# msgbox_demo under a window manager (openbox), with the mouse on the box's
# own title strip: a click the program takes in only after its release (the
# program stopped meanwhile) starts no move, so the next key still answers
# the box; a drag with the button held moves the box, and the keys answer it
# afterwards. Run inside xvfb_run.sh.
# msgbox_move_wm_xvfb.sh DEMO
set -u
demo=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap '{ kill -KILL $(jobs -p); wait; } 2>/dev/null; rm -rf "$work"' EXIT

# Every wait ends once what it waits for is there; the limits are wide for a busy machine.
# until_true SECONDS COMMAND...
until_true() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.05
    done
}
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
openbox --sm-disable >/dev/null 2>&1 &
until_true 60 wm_up || { echo "FAIL: openbox did not start"; exit 1; }

ready() { grep -q '^ready$' "$work/err"; }
releases() { grep -c '^released$' "$work/err"; }
more_releases() { (($(releases) > $1)); }
answered() { [[ -s $work/out ]] || ! kill -0 "$pid" 2>/dev/null; }
# start_box: the demo in the background ($pid) once its box has the keyboard ($box).
start_box() {
    : >"$work/out"
    : >"$work/err"
    "$demo" --buttons YesNo >"$work/out" 2>"$work/err" &
    pid=$!
    until_true 60 ready || { fail "the box did not take the keyboard"; return 1; }
    box=$(xdotool search --onlyvisible --name '^Tarvok PDF Viewer$' | head -1)
    [[ -n $box ]] || { fail "no box window"; return 1; }
}
# place: the box's left and top edges in $x and $y.
place() {
    local geometry
    geometry=$(xdotool getwindowgeometry --shell "$box")
    x=$(sed -n 's/^X=//p' <<<"$geometry")
    y=$(sed -n 's/^Y=//p' <<<"$geometry")
}
# answer WANT WHAT: the answer the box gave, once it is there.
answer() {
    until_true 60 answered
    local got
    got=$(cat "$work/out")
    [[ $got == "$1" ]] || fail "$2: the box answered '$got', expected '$1'"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# --- A click taken in late: the press and the release are both waiting
# when the program reads the press.
if start_box; then
    place
    before=$(releases)
    kill -STOP "$pid"
    xdotool mousemove $((x + 60)) $((y + 15)) mousedown 1 mouseup 1
    kill -CONT "$pid"
    until_true 60 more_releases "$before" || fail "the release did not reach the box"
    # Return answers "Yes", the first button, unless a move has the keys.
    xdotool key Return
    answer Yes "a late click on the title strip"
fi

# --- A drag with the button held moves the box; the keys are the box's
# once it is let go.
moved() {
    xdotool mousemove_relative -- 1 1
    place
    ((x != x0 || y != y0))
}
if start_box; then
    place
    x0=$x y0=$y
    xdotool mousemove $((x + 60)) $((y + 15)) mousedown 1
    # Within the drag distance nothing moves yet.
    xdotool mousemove $((x + 62)) $((y + 16))
    xdotool mousemove $((x + 90)) $((y + 45))
    until_true 60 moved || fail "a drag of the title strip did not move the box"
    xdotool mouseup 1
    # The window manager lets the pointer and the keys go with the release;
    # a click on the message reaches the box once it has.
    place
    before=$(releases)
    clicked() {
        xdotool mousemove $((x + 60)) $((y + 60)) click 1
        more_releases "$before"
    }
    until_true 60 clicked || fail "the box took no click after the drag"
    xdotool key Tab Return
    answer No "keys after a drag"
fi

exit $failures
