#!/usr/bin/env bash
# Builds the viewer and starts it on the given PDF, or on a sample it makes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOK_BUILD_TESTS=OFF
cmake --build "$build"

file=${1:-}
if [ -z "$file" ]; then
  file="$build/sample.pdf"
  "$build/bin/make_sample_pdf" "$file"
fi
exec "$build/bin/tarvok-pdf-viewer" "$file"
