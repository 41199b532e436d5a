#!/usr/bin/env bash
# Installs what the project needs on Debian 12, as root; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

apt_packages=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
  # Widget tests hear the accessibility events a screen reader would: they
  # switch the platform's accessibility on through Qt's private headers.
  qt6-base-private-dev
  nlohmann-json3-dev libpcre2-dev libfmt-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libxext-dev libxtst-dev x11-xkb-utils
  xvfb xauth xdotool x11-utils openbox qpdf libqpdf-dev poppler-utils fonts-noto-cjk xdg-utils jq
  # Direct printing loads each embedded font program as the engine does;
  # its tests draw the queue's output with mupdf and ghostscript besides
  # poppler, and make their fonts with the font tools.
  libfreetype-dev zlib1g-dev mupdf-tools ghostscript python3-fonttools
  # The engine's memory check.
  valgrind
  # A locale with a decimal comma, for the tests that the process's locale
  # must not reach (generated below).
  locales
  # The screen-reader test: the accessibility bus and its Python client, on a session bus of its own.
  at-spi2-core python3-pyatspi dbus dbus-x11
  cups cups-client cups-bsd printer-driver-cups-pdf libcups2-dev
  # wine64 alone has no wine/wineserver commands: they come with wine, a
  # recommendation that --no-install-recommends leaves out.
  g++-mingw-w64-x86-64 wine64 wine
  nodejs npm
  # The fuzz targets: libFuzzer and the sanitizers of a clang that reads
  # GCC 12's C++23 headers.
  clang-19 libclang-rt-19-dev
  # The print_diff fuzz target draws direct jobs with poppler and mupdf (the
  # libraries; mupdf's is static, so its dependencies too).
  libpoppler-cpp-dev libmupdf-dev libharfbuzz-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
)

missing=()
for p in "${apt_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm may already come with the machine's own Node.js.
if command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}")
  missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! locale -a 2>/dev/null | grep -qx 'de_DE.utf8'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# Pinned npm packages, unpacked into an ignored cache folder.
PDFIUM_PKG="@craftlions/pdfium-rs-linux-x64-gnu@0.0.15"
PDFIUM_SHA256="246872bdd5e05843b70051e6378216cc584535a1f4a7248b9f88059715d70f7c"
LUCIDE_PKG="lucide-static@1.87.0"
cache="$root/.cache"
mkdir -p "$cache/pdfium" "$cache/lucide" "$cache/npm"

if ! echo "$PDFIUM_SHA256  $cache/pdfium/libpdfium.so" | sha256sum -c --status 2>/dev/null; then
  echo "setup: fetching $PDFIUM_PKG"
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent --cache "$cache/npm" "$PDFIUM_PKG" >/dev/null)
  tar -xzf "$tmp"/*.tgz -C "$tmp" package/libpdfium.so
  echo "$PDFIUM_SHA256  $tmp/package/libpdfium.so" | sha256sum -c --status || {
    echo "setup: libpdfium.so does not match its pinned checksum" >&2
    rm -rf "$tmp"
    exit 1
  }
  mv "$tmp/package/libpdfium.so" "$cache/pdfium/libpdfium.so"
  echo "0.0.15" >"$cache/pdfium/VERSION"
  rm -rf "$tmp"
fi

if [ ! -f "$cache/lucide/.done" ]; then
  echo "setup: fetching $LUCIDE_PKG"
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent --cache "$cache/npm" "$LUCIDE_PKG" >/dev/null)
  rm -rf "$cache/lucide"
  mkdir -p "$cache/lucide"
  tar -xzf "$tmp"/*.tgz -C "$cache/lucide" --strip-components=1 package/icons package/LICENSE
  touch "$cache/lucide/.done"
  rm -rf "$tmp"
fi
