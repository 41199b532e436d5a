#!/usr/bin/env bash
# Drives msgbox_demo with real key presses; run inside xvfb-run.
set -u
demo=$1
failures=0

# expect ANSWER KEYS -- DEMO-OPTIONS...
expect() {
    local want=$1 keys=$2
    shift 3
    local out err start=$SECONDS
    out=$(mktemp) err=$(mktemp)
    "$demo" "$@" >"$out" 2>"$err" &
    local pid=$!
    # The keys go once the box has the keyboard (it says "ready"), and the
    # answer is waited for; a minute for each covers any load.
    until grep -q '^ready$' "$err"; do
        kill -0 $pid 2>/dev/null || break
        if ((SECONDS - start > 60)); then break; fi
        sleep 0.05
    done
    # shellcheck disable=SC2086
    grep -q '^ready$' "$err" && xdotool key --delay 150 $keys
    local keyed=$SECONDS
    while kill -0 $pid 2>/dev/null && ((SECONDS - keyed < 60)); do sleep 0.05; done
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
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
