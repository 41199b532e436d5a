#!/usr/bin/env bash
# Runs a command on an Xvfb display of its own, as xvfb-run does, but lets
# the server choose a free display number itself (-displayfd): several copies
# started at once never pick the same one. The server keeps its state when
# its last client leaves (-noreset): a reset takes a while on a loaded
# machine, and a client that connects meanwhile (the next program a test
# starts right after the last one ended) is refused.
# xvfb_run.sh [-a] [-s "SERVER ARGS"] COMMAND [ARGS...]
set -u
server_args="-screen 0 1280x1024x24"
while [[ $# -gt 0 ]]; do
    case $1 in
        -a) shift ;;
        -s) server_args=$2; shift 2 ;;
        *) break ;;
    esac
done
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp -noreset $server_args 3>"$fifo_dir/display" >/dev/null 2>&1 &
server=$!
read -r number <"$fifo_dir/display"
rm -rf "$fifo_dir"
if [[ -z ${number:-} ]]; then
    echo "xvfb_run: Xvfb did not start" >&2
    kill "$server" 2>/dev/null
    exit 1
fi
DISPLAY=:$number "$@"
code=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$code"
