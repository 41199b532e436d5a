#!/usr/bin/env bash
# The real program with the accessibility bus on, under Xvfb with a window
# manager, on a session bus of its own (run under dbus-run-session): a
# screen reader's client walks the outline, the thumbnails, the bookmarks,
# the hit list, the count, the toolbar and the status bar, and hears where
# Up and Down go.
# screen_reader_xvfb.sh VIEWER MAKE_OUTLINE_PDF [REPORT]
set -u
viewer=$1
make_pdf=$2
report=${3:-}
bin=$(dirname "$viewer")
title="Tarvok PDF Viewer  Ver. 1.3.0"
. "$(dirname "$0")/../startup/xvfb_app.sh"
trap '{ kill -KILL $(jobs -p); wait; } 2>/dev/null; rm -rf "$work"' EXIT
"$make_pdf" "$work/doc.pdf" || exit 1

start_reader_viewer "$work/doc.pdf"
wait_active "$title" || fail "the window did not take the focus"
wait_first_page $pid || fail "the window did not draw its first page"
run_reader_walk "$(dirname "$0")/screen_reader_walk.py"
end_reader_test
