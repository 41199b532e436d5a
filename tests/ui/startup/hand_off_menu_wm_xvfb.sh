#!/usr/bin/env bash
# The real program under Xvfb with a window manager (openbox): the page's
# right-click menu is open when a second start hands over a file that no tab
# shows. The new tab comes in without the old page's menu over it, and after
# Escape the keys reach the new tab's page (End there, then ctrl+o, a command
# of the pages, opens the open dialog), with no click in between.
# hand_off_menu_wm_xvfb.sh VIEWER MAKE_SAMPLE_PDF [SHOTS_DIR]
set -u
viewer=$1
make_pdf=$2
shots=${3:-}
bin=$(dirname "$viewer")
title="Tarvok PDF Viewer  Ver. 1.3.0"
. "$(dirname "$0")/xvfb_app.sh"
trap '{ kill -KILL $(jobs -p); wait; } 2>/dev/null; rm -rf "$work"' EXIT
"$make_pdf" "$work/doc.pdf" || exit 1
"$make_pdf" "$work/other.pdf" || exit 1

start_openbox || exit 1
start_viewer "$work/doc.pdf"
pid=$!
wait_active "$title" || fail "the window did not take the focus"
wait_first_page $pid || fail "the window did not draw its first page"
main=$(xdotool getactivewindow)

# The program's own untitled windows (bearing its name) that are not tooltips.
shown_menus() {
    local w n=0
    for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
        [[ $(xdotool getwindowname "$w" 2>/dev/null) == tarvok-pdf-viewer ]] || continue
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _TOOLTIP || n=$((n + 1))
    done
    echo $n
}
wait_menus() {
    local end=$((SECONDS + ${2:-60}))
    while ((SECONDS < end)); do
        (($(shown_menus) == $1)) && return 0
        sleep 0.05
    done
    return 1
}

eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
wait_menus 1 || fail "a right click on the page opened no menu ($(shown_menus) shown)"
shot menu-open

"$exe" "$work/other.pdf" &
second=$!
wait_exit $second 60 || fail "the second start's hand-off did not end"
wait_menus 0 10 || fail "the hand-off left the old page's menu open over the new tab"
# The new tab's document is in once the history holds it (written as it opens).
opened() {
    local end=$((SECONDS + 60))
    while ((SECONDS < end)); do
        grep -q "\"path\": \"$work/$1.pdf\"" "$app/config.json" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}
opened other || fail "the handed-over file did not open"
shot after-hand-off

# As a user would who saw a menu there; it must not cost the keys.
xdotool key Escape
xdotool key End
xdotool key ctrl+o
wait_active "Open PDF" || fail "after the hand-off and Escape ctrl+o did not reach the pages ($(active_name))"
shot open-dialog
xdotool key Escape
wait_active "$title" || fail "the open dialog did not give the focus back"

kill -TERM $pid
wait_exit $pid 30 || { fail "SIGTERM did not end the window"; kill -KILL $pid 2>/dev/null; }
page_of() {
    /usr/bin/python3 - "$app/config.json" "$work/$1.pdf" <<'PY'
import json, sys
entries = [e for e in json.load(open(sys.argv[1]))["history"] if e["path"] == sys.argv[2]]
print(entries[0]["page"] if entries else -1)
PY
}
(($(page_of other) > 0)) || fail "End after the hand-off did not reach the new tab's page (page $(page_of other))"
(($(page_of doc) == 0)) || fail "End after the hand-off reached doc.pdf, the tab left"
exit $failures
