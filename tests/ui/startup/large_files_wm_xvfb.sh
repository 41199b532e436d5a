#!/usr/bin/env bash
# The real program under Xvfb with a window manager (openbox), with files
# beside it far beyond real ones: a 14.7 MB settings file of one unknown
# key's zeros, a translation file of a 1 MB name over 20,000 members and one
# of a 100 KB name, and a 1 GB sparse theme file; then another such theme
# file dropped into its themes folder while it runs. The window comes,
# takes the keys throughout and ends on SIGTERM.
# large_files_wm_xvfb.sh VIEWER MAKE_SAMPLE_PDF [SHOTS_DIR]
set -u
viewer=$1
make_pdf=$2
shots=${3:-}
bin=$(dirname "$viewer")
title="Tarvok PDF Viewer  Ver. 1.3.0"
. "$(dirname "$0")/xvfb_app.sh"
trap '{ kill -KILL $(jobs -p); wait; } 2>/dev/null; rm -rf "$work"' EXIT
"$make_pdf" "$work/doc.pdf" || exit 1

# name_over_members SIZE: one name of SIZE bytes over 20,000 members.
name_over_members() {
    printf '{"a": "x", "'
    head -c "$1" /dev/zero | tr '\0' n
    printf '": {'
    seq 0 19999 | awk '{ printf "%s\"m%d\": \"x\"", (NR > 1 ? "," : ""), $1 }'
    printf '}}'
}
name_over_members 1000000 >"$app/locales/xx.json"
name_over_members 100000 >"$app/locales/yy.json"
{
    printf '{"zzz":[0'
    yes ',0' | head -n 7349995 | tr -d '\n'
    printf ']}'
} >"$app/config.json"
mkdir -p "$app/themes"
truncate -s 1G "$app/themes/huge.json"

# The pages take the keys: their ctrl+o opens the open dialog, Escape closes it.
pages_take_keys() {
    xdotool key ctrl+o
    wait_active "Open PDF" || { fail "$1: ctrl+o did not reach the pages ($(active_name))"; return; }
    xdotool key Escape
    wait_active "$title" || fail "$1: the open dialog did not give the focus back"
}

start_openbox || exit 1
start_viewer "$work/doc.pdf"
pid=$!
wait_first_page $pid 300 || { fail "the window did not draw its first page"; exit 1; }
wait_active "$title" || fail "the window did not take the focus"
pages_take_keys "at the start"
shot large-files-start

# Dropped while it runs: the folder is read beside the window.
truncate -s 1G "$app/themes/dropped.json"
printf '{"themes": [{"name": "Dusk", "mode": "dark"}]}' >"$app/themes/dusk.json"
xdotool key Next
pages_take_keys "after a large theme file was dropped"
shot large-files-dropped

kill -TERM $pid
wait_exit $pid 15
code=$?
[[ $code == 255 ]] && fail "SIGTERM was not obeyed within 15 s"
[[ $code == 255 || $code == 0 ]] || fail "the program ended with $code on SIGTERM"
[[ -f $app/config.json.broken ]] && fail "the settings file was taken as broken"

exit $failures
