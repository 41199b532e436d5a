#!/usr/bin/env bash
# Drives msgbox_demo with real key presses; run inside xvfb-run.
set -u
demo=$1
failures=0

# expect ANSWER KEYS -- DEMO-OPTIONS...
expect() {
    local want=$1 keys=$2
    shift 3
    local out err
    out=$(mktemp) err=$(mktemp)
    "$demo" "$@" >"$out" 2>"$err" &
    local pid=$!
    sleep 1.5
    # shellcheck disable=SC2086
    xdotool key --delay 150 $keys
    for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill $pid 2>/dev/null
    local got
    got=$(cat "$out")
    if [[ "$got" != "$want" ]]; then
        echo "FAIL: $* with '$keys' answered '$got', expected '$want'"
        failures=$((failures + 1))
    else
        echo "ok: $* with '$keys' -> $got"
    fi
    LAST_ERR=$(cat "$err")
    rm -f "$out" "$err"
}

expect No "Escape" -- --buttons YesNo --default No
expect Yes "Escape" -- --buttons YesNo
expect No "Return" -- --buttons YesNo --default No
expect Retry "Return" -- --buttons AbortRetryIgnore
expect Ignore "Tab Return" -- --buttons AbortRetryIgnore
expect Abort "Left Return" -- --buttons AbortRetryIgnore
expect Ignore "shift+Tab shift+Tab Return" -- --buttons AbortRetryIgnore
expect Cancel "Escape" -- --buttons YesNoCancel --icon Warning

expect Ok "Escape" -- --lines 200 --icon Information
if ! grep -q 'thumb=1' <<<"$LAST_ERR"; then
    echo "FAIL: a 200-line message shows no scroll thumb ($LAST_ERR)"
    failures=$((failures + 1))
fi
expect Ok "Escape" -- --message "One line"
if ! grep -q 'thumb=0' <<<"$LAST_ERR"; then
    echo "FAIL: a short message shows a scroll thumb ($LAST_ERR)"
    failures=$((failures + 1))
fi

exit $failures
