#!/usr/bin/env bash
# Runs a command on an Xvfb of its own: the server picks a free display
# itself, so a test that changes the keymap never reaches another's server.
# own_xvfb.sh COMMAND [ARGS...]
set -u
fifo=$(mktemp -u)
mkfifo "$fifo"
# -noreset: a server that resets when its last client leaves refuses the
# next one for that moment.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 640x480x24 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 20 number <"$fifo" || { echo "Xvfb did not start"; exit 1; }
DISPLAY=:$number "$@"
