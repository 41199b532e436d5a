#!/usr/bin/env bash
# Without a reachable display the program writes its one failure line and
# ends with 101, whichever way the display is missing.
# no_display.sh VIEWER
set -u
viewer=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run LANGUAGE=en LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY

# A display number nobody serves.
nowhere=:$((7000 + RANDOM % 2000))
while [[ -e /tmp/.X11-unix/X${nowhere#:} ]]; do nowhere=:$((${nowhere#:} + 1)); done

check() {
    local what=$1
    shift
    local err code
    err=$(env "$@" timeout 20 "$viewer" 2>&1 >/dev/null)
    code=$?
    [[ $code == 101 ]] || fail "$what: exit code $code"
    [[ $(wc -l <<<"$err") == 1 ]] || fail "$what: more than the failure line: '$err'"
    grep -q '^ウィンドウの生成に失敗しました: ..*' <<<"$err" || fail "$what: wrote '$err'"
}

check "display nobody serves" QT_QPA_PLATFORM=xcb DISPLAY=$nowhere
check "no display named" -u DISPLAY QT_QPA_PLATFORM=xcb
check "default platform without a display" -u QT_QPA_PLATFORM -u DISPLAY

exit $failures
