#!/usr/bin/env bash
# The real program with the accessibility bus on, under Xvfb with a window
# manager, on a session bus of its own (run under dbus-run-session), with a
# private print server: a screen reader's client walks the page editor, the
# print dialog and the side column's header, and hears where the keys go.
# editor_reader_xvfb.sh VIEWER MAKE_OUTLINE_PDF PRINT_SERVER [REPORT]
set -u
viewer=$1
make_pdf=$2
print_server=$3
report=${4:-}
bin=$(dirname "$viewer")
title="Tarvok PDF Viewer  Ver. 1.3.0"
. "$(dirname "$0")/../startup/xvfb_app.sh"
server=
trap '{ [[ -n $server ]] && kill -TERM $server && wait $server; kill -KILL $(jobs -p); wait; } 2>/dev/null; rm -rf "$work"' EXIT
"$make_pdf" "$work/doc.pdf" || exit 1
# The program reaches the print server through its CUPS module, beside it.
cp "$bin/libtarvok_cups.so" "$app/"

# The server prints its environment once it listens, then waits for our TERM.
"$print_server" > "$work/print.env" &
server=$!
for _ in $(seq 600); do
    [[ -s $work/print.env ]] && break
    kill -0 $server 2>/dev/null || break
    sleep 0.1
done
[[ -s $work/print.env ]] || { echo "FAIL: the print server did not start"; exit 1; }
. "$work/print.env"

start_reader_viewer "$work/doc.pdf"
wait_active "$title" || fail "the window did not take the focus"
wait_first_page $pid || fail "the window did not draw its first page"
run_reader_walk "$(dirname "$0")/editor_reader_walk.py"
end_reader_test
