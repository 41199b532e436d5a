#!/usr/bin/env bash
# The real program with the accessibility bus on, under Xvfb with a window
# manager, on a session bus of its own (run under dbus-run-session), with a
# document open and then handed a damaged file by a second start: a screen
# reader's client reads the damaged file's box, the settings sheet and the key map, and hears where Tab, Up
# and Down go.
# dialog_reader_xvfb.sh VIEWER MAKE_OUTLINE_PDF [REPORT]
set -u
viewer=$1
make_pdf=$2
report=${3:-}
bin=$(dirname "$viewer")
. "$(dirname "$0")/../startup/xvfb_app.sh"
trap '{ kill -KILL $(jobs -p); wait; } 2>/dev/null; rm -rf "$work"' EXIT
"$make_pdf" "$work/doc.pdf" || exit 1
printf 'this is no PDF\n' >"$work/damaged.pdf"

start_reader_viewer "$work/doc.pdf"
wait_first_page $pid || fail "the window did not draw its first page"
# The second start hands the file to the first and ends.
"$exe" "$work/damaged.pdf" >/dev/null 2>&1 &
hand_off=$!
run_reader_walk "$(dirname "$0")/dialog_reader_walk.py"
wait_exit $hand_off 30 >/dev/null
end_reader_test
