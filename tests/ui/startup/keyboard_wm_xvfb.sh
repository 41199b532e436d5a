#!/usr/bin/env bash
# The real program under Xvfb with a window manager (openbox), driven by the
# keyboard alone: after the settings sheet closes by Escape, by its Cancel
# and by its Apply, the pages have the keys again (ctrl+o, a command of the
# pages, opens the open dialog); two encrypted files handed over together
# each take their password by keys, one prompt after the other; a tab switch
# by keys from the page's right-click menu closes the menu and leaves the
# keys with the new tab's page.
# keyboard_wm_xvfb.sh VIEWER MAKE_SAMPLE_PDF [SHOTS_DIR]
set -u
viewer=$1
make_pdf=$2
shots=${3:-}
bin=$(dirname "$viewer")
title="Tarvok PDF Viewer  Ver. 1.3.0"
. "$(dirname "$0")/xvfb_app.sh"
trap '{ kill -KILL $(jobs -p); wait; } 2>/dev/null; rm -rf "$work"' EXIT
"$make_pdf" "$work/doc.pdf" || exit 1
qpdf --encrypt pw owner-pw 256 -- "$work/doc.pdf" "$work/locked-a.pdf" || exit 1
qpdf --encrypt pw owner-pw 256 -- "$work/doc.pdf" "$work/locked-b.pdf" || exit 1

start_openbox || exit 1

# The pages take the keys: their ctrl+o opens the open dialog, Escape closes it.
pages_take_keys() {
    xdotool key ctrl+o
    wait_active "Open PDF" || { fail "after $1 ctrl+o did not reach the pages ($(active_name))"; return; }
    xdotool key Escape
    wait_active "$title" || fail "after $1 the open dialog did not give the focus back"
}

start_viewer "$work/doc.pdf"
pid=$!
wait_active "$title" || fail "the window did not take the focus"
wait_first_page $pid || fail "the window did not draw its first page"
pages_take_keys "the start"

# --- The settings sheet, closed each of its three ways. The keys queue in
# order, so the sheet is open when the next one arrives.
xdotool key ctrl+comma
shot sheet-open
xdotool key Escape
pages_take_keys "the sheet closed by Escape"
# From the first group's title: the three other titles, Apply, then Cancel.
xdotool key ctrl+comma Tab Tab Tab Tab Tab space
pages_take_keys "the sheet's Cancel"
xdotool key ctrl+comma Tab Tab Tab Tab space
pages_take_keys "the sheet's Apply"
shot sheet-closed

# --- Two encrypted files handed over at once. The window is stopped while
# both are handed over, so that both wait on its socket and come in one pass
# of the hand-off poll (in two passes the second file would take the first
# one's tab, still empty, by the tab rules, and one prompt would come).
kill -STOP $pid
"$exe" "$work/locked-a.pdf" &
a=$!
"$exe" "$work/locked-b.pdf" &
b=$!
wait_exit $a 60 || fail "the hand-off of locked-a did not end"
wait_exit $b 60 || fail "the hand-off of locked-b did not end"
kill -CONT $pid
# Each prompt in turn: alone on the screen, active, and gone once its
# password is typed; then the next.
shown_prompts() { xdotool search --onlyvisible --name "^Password required\$" 2>/dev/null; }
gone() {
    local end=$((SECONDS + 60))
    while ((SECONDS < end)); do
        shown_prompts | grep -qx "$1" || return 0
        sleep 0.05
    done
    return 1
}
prompts=0
for n in 1 2; do
    wait_active "Password required" || { fail "prompt $n did not become the active window ($(active_name))"; break; }
    prompt=$(xdotool getactivewindow)
    shown=$(shown_prompts | wc -l)
    ((shown == 1)) || fail "$shown prompts were shown at once"
    shot "prompt-$n"
    xdotool type --delay 20 pw
    xdotool key Return
    gone "$prompt" || { fail "prompt $n did not take its password"; break; }
    prompts=$n
done
echo "prompts answered by the keyboard: $prompts"
((prompts == 2)) || fail "two files handed over together: $prompts of 2 prompts answered"
wait_active "$title" || fail "after the prompts the window did not take the focus back ($(active_name))"
[[ $(shown_prompts | wc -l) == 0 ]] || fail "a prompt is still open"
shot prompts-answered
pages_take_keys "the prompts"

# --- The page's menu, then a tab switch from it by keys (three tabs now).
# The menu is an untitled window of the program's own (it bears the
# program's name). A tooltip (of the tab clicked, say) is one too, and comes
# and goes by its own timer: it is not counted.
shown_menus() {
    local w n=0
    for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do
        [[ $(xdotool getwindowname "$w" 2>/dev/null) == tarvok-pdf-viewer ]] || continue
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _TOOLTIP || n=$((n + 1))
    done
    echo $n
}
wait_menus() {
    local end=$((SECONDS + 60))
    while ((SECONDS < end)); do
        (($(shown_menus) == $1)) && return 0
        sleep 0.05
    done
    return 1
}
main=$(xdotool getactivewindow)
# From the first tab (doc.pdf), so that each switch's tab is known: a click
# on it in the tab row (below the 36-px toolbar).
xdotool mousemove --window "$main" 40 52 click 1
for keys in ctrl+Tab ctrl+shift+Tab; do
    eval "$(xdotool getwindowgeometry --shell "$main")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
    wait_menus 1 || { fail "a right click on the page opened no menu ($(shown_menus) shown)"; continue; }
    shot "menu-before-$keys"
    xdotool key $keys
    wait_menus 0 || fail "$keys from the page's menu left the menu open"
    shot "menu-after-$keys"
    # After ctrl+Tab from doc.pdf the second tab scrolls to its end, not
    # doc.pdf under a menu left open (its page is written at exit).
    [[ $keys == ctrl+Tab ]] && xdotool key End
    pages_take_keys "$keys from the page's menu"
done

kill -TERM $pid
wait_exit $pid 30 || { fail "SIGTERM did not end the window"; kill -KILL $pid 2>/dev/null; }
opened=0
for f in locked-a locked-b; do grep -q "\"path\": \"$work/$f.pdf\"" "$app/config.json" 2>/dev/null && opened=$((opened + 1)); done
((opened == 2)) || fail "$opened of the 2 files opened with the password"
# End after the switch reached the second tab's page (the hand-offs may
# have come in either order), not doc.pdf's.
page_of() {
    python3 - "$app/config.json" "$work/$1.pdf" <<'PY'
import json, sys
entries = [e for e in json.load(open(sys.argv[1]))["history"] if e["path"] == sys.argv[2]]
print(entries[0]["page"] if entries else -1)
PY
}
(($(page_of doc) == 0)) || fail "End after ctrl+Tab from the page's menu reached doc.pdf, the tab left"
(($(page_of locked-a) > 0 || $(page_of locked-b) > 0)) || fail "End after ctrl+Tab from the page's menu reached no page"
exit $failures
