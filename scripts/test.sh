#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: the Linux build, then
# the Windows build of the Qt-free code with its tests under Wine.
# With --sanitize: instead, the engine tests (the damaged files among them)
# and the fuzz replays in a build with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Tests that would skip where something they need is missing (the private
# print server) fail instead.
export CI=true
# The compiler cache keys on paths relative to the source root and not on the
# build folder, so the benchmark build below (and another clone) is served by
# what the test build compiled.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true

if [ "${1:-}" = "--sanitize" ]; then
  build=build/sanitize
  export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVOK_SANITIZE=ON
  cmake --build "$build" --target fuzz_replays damaged_files_test engine_test engine_binding_test \
    engine_search_path_test engine_render_test engine_work_test
  # Valgrind cannot run a sanitized binary.
  exec ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" -L 'fuzz|engine' -E engine_valgrind
fi

# Each stage runs even when the other fails; any failure fails the script.
status=0

build=build/debug
{ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug &&
  cmake --build "$build" &&
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)"; } || status=1

# Benchmarks: compile only, in a build of their own (Debug, so that the
# compiler cache of the test build serves it); they are run by hand.
bench=build/bench
{ cmake -S . -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVOK_BUILD_BENCH=ON -DTARVOK_BUILD_TESTS=OFF &&
  cmake --build "$bench"; } || status=1

# Windows stage: one display and one wine server for all wine use; the
# server and its services start detached so that they hold none of ctest's
# pipes, and are stopped however the tests end. No debugger is started on
# a crash: winedbg's dialog held a test until it was closed, and the
# process it ends exits with status 0 about one time in three, so a crash
# could pass; without it the process ends with the exception's code. No test
# runs longer than the timeout. Every wine process starts with address
# randomization off (see cmake/mingw-w64-x86_64.cmake).
cross=build/cross
export WINEPREFIX="$PWD/$cross/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
{ cmake -S . -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake &&
  cmake --build "$cross" &&
  xvfb-run -a bash -c '
    trap "wineserver -k </dev/null >/dev/null 2>&1 || true" EXIT
    wineserver -p </dev/null >/dev/null 2>&1
    { setarch -R wine reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug" /v Debugger /t REG_SZ /d "" /f &&
      setarch -R wine reg add "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f; } </dev/null >/dev/null 2>&1 ||
      { echo "windows stage: the wine prefix could not be set up" >&2; exit 1; }
    ctest --test-dir "$1" --output-on-failure --no-tests=error --timeout 120 -j"$(nproc)"
  ' windows-stage "$cross"; } || status=1

exit "$status"
