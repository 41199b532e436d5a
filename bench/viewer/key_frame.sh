#!/usr/bin/env bash
# A key press to the first changed pixel of the page area in the real
# window, for PageDown, Down and ctrl+=, with the settings' defaults (the
# smooth scroll's speed and easing among them): key_frame starts the viewer
# on a document of dense text, presses each key PRESSES times and prints
# the medians as "goal key_frame_<key>_ms" lines.
# usage: xvfb-run -a -s "-screen 0 1280x1024x24" bench/viewer/key_frame.sh BUILD_BIN_DIR [PRESSES]
set -euo pipefail
bin=$1
presses=${2:-12}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A folder of its own: the settings file beside the program is this run's.
cp -r "$bin/tarvok-pdf-viewer" "$bin/libpdfium.so" "$bin/locales" "$work/"
[ -f "$bin/pdfium.version" ] && cp "$bin/pdfium.version" "$work/"
"$bin/key_frame" --document "$work/dense.pdf"
"$bin/key_frame" "$presses" "$work/tarvok-pdf-viewer" "$work/dense.pdf"
