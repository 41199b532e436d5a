# Sourced by the tests that run the real program under Xvfb: a copy of the
# program in a folder of its own (it keeps config.json beside itself), a
# runtime folder of its own, and the helpers they share.
# Needs $viewer and $bin; sets $work, $app, $exe and $failures.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# shot NAME: the screen into $shots/NAME.png when a shots folder was given.
shot() {
    [[ -n ${shots:-} ]] || return 0
    if command -v import >/dev/null; then import -window root "$shots/$1.png" 2>/dev/null
    else "$bin/screen_grab" "$shots/$1.png" 2>/dev/null; fi
}

# Each wait below ends as soon as what it waits for happens; its limit only
# says when to give up, and is wide so that a loaded machine does not fail it.

# wait_exit PID SECONDS: the process's exit status, or 255 if it still runs.
wait_exit() {
    for _ in $(seq $(($2 * 20))); do
        kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }
        sleep 0.05
    done
    return 255
}

work=$(mktemp -d)
app=$work/app
mkdir -p "$app" "$work/run"
chmod 700 "$work/run"
cp "$viewer" "$app/"
cp -r "$bin/locales" "$app/"
cp "$bin/libpdfium.so" "$app/"
exe=$app/$(basename "$viewer")
export XDG_RUNTIME_DIR=$work/run LANGUAGE=en LC_ALL=C.UTF-8

# start_viewer FILE...: starts the program in the background ($! is its pid)
# with the first-page line going to $work/first-page.<pid>.
start_viewer() {
    local out
    out=$(mktemp "$work/first-page.XXXXXX")
    TARVOK_FIRST_PAGE_FD=3 "$exe" "$@" 3>"$out" &
    ln -sf "$out" "$work/first-page.$!"
}
# wait_first_page PID [SECONDS]: until that program has painted its first page.
wait_first_page() {
    for _ in $(seq $((${2:-60} * 20))); do
        grep -q first-page "$work/first-page.$1" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

# start_openbox: a window manager on the display, as on a desktop.
start_openbox() {
    openbox --sm-disable >/dev/null 2>&1 &
    for _ in $(seq 600); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
        sleep 0.1
    done
    fail "openbox did not start"
    return 1
}
active_name() { xdotool getactivewindow getwindowname 2>/dev/null; }
# wait_active NAME [SECONDS]: until the active window has that name.
wait_active() {
    for _ in $(seq $((${2:-30} * 20))); do
        [[ $(active_name) == "$1" ]] && return 0
        sleep 0.05
    done
    return 1
}

# start_reader_viewer FILE...: the program with its accessibility bridge on,
# under a window manager, on the session bus the test runs under (from
# dbus-run-session); sets $pid. Ends the test when it cannot.
start_reader_viewer() {
    [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || { echo "FAIL: no session bus"; exit 1; }
    start_openbox || exit 1
    export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
    start_viewer "$@"
    pid=$!
}
# run_reader_walk SCRIPT: a screen reader's walk of the program $pid, its
# report going to $report when that is set.
run_reader_walk() {
    # The system's Python, which python3-pyatspi installs into.
    local py=/usr/bin/python3
    [[ -x $py ]] || py=python3
    "$py" "$1" "$pid" ${report:+"$report"} || fail "the walk found faults"
}
# end_reader_test: closes the program $pid and exits with the test's verdict.
end_reader_test() {
    kill "$pid" 2>/dev/null
    wait_exit "$pid" 30 >/dev/null
    exit $((failures > 0))
}
