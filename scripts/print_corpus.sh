#!/usr/bin/env bash
# Prints every PDF the project's tests ship or make, page 1 and a middle
# page, in both modes (the unchanged file, and the file touched so that it
# goes as bitmaps) to a file queue of a private scheduler for a printer that
# takes PDF (in colour, at 300 dpi), and draws each job's sheet with
# poppler, mupdf and ghostscript. Prints a row per page and a summary: printed pairs, pages that
# went direct, direct sheets that differ from their bitmaps, crashes.
# Run by hand (needs root for the scheduler, and the build's tools):
#   scripts/print_corpus.sh [BUILD_DIR] [FILE...]
# BUILD_DIR defaults to build/debug (configured with the benchmarks on, for
# the documents they make); FILEs, when given, are printed instead of the
# corpus. TARVOK_CORPUS_KEEP=1 keeps the work folder, whose differs/ holds
# the two sheets of each direct sheet that differs.
#
# A sheet is the job's first page drawn as fed, at 36 dpi (averaged from
# 144 dpi). Two sheets differ where a cell of 4 x 4 pixels differs in mean
# colour by more than 64 in a channel; a direct sheet differs from its
# bitmaps when any cell does, or, when the page uses a font the file does
# not embed (each renderer draws its own stand-in face), more than one cell
# in 15 of those with ink.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/debug}
[ $# -gt 0 ] && shift
build=$(cd "$build" 2>/dev/null && pwd || echo "$build")
py=/usr/bin/python3

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=true
if [ $# -eq 0 ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVOK_BUILD_BENCH=ON >/dev/null || exit 1
  cmake --build "$build" -j4 --target print_cli make_sample_pdf make_engine_corpus make_print_judge_corpus \
    make_print_diff_corpus make_scan_pdf make_labelled_pdf print_bench >/dev/null || exit 1
else
  cmake --build "$build" -j4 --target print_cli >/dev/null || exit 1
fi
bin=$build/bin
print_cli=$bin/print_cli

# Short: the scheduler's socket path may hold 107 bytes.
work=$(mktemp -d /tmp/tvcorpus.XXXXXX)
# The scheduler runs filters as lp, which reads its folder.
chmod 755 "$work"
cupsd_pid=
finish() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  [ "${TARVOK_CORPUS_KEEP:-}" = 1 ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM
corpus=$work/corpus
mkdir -p "$corpus"

# --- The corpus: a file's name is its origin.
gather() {
  # Shipped: every PDF the repository holds.
  (cd "$root" && git ls-files '*.pdf') | while read -r f; do
    cp "$root/$f" "$corpus/$(echo "$f" | tr / _)"
  done
  # Made by the fixtures' builders and the fuzz targets' seed makers.
  "$bin/make_sample_pdf" "$corpus/sample.pdf"
  for maker in engine print_judge print_diff; do
    "$bin/make_${maker}_corpus" "$work/$maker" >/dev/null
    for f in "$work/$maker"/*; do
      # The judge's seeds end in two steering bytes after %%EOF; they are
      # PDFs all the same.
      head -c 5 "$f" | grep -q '%PDF-' && cp "$f" "$corpus/fuzz_${maker}_$(basename "$f" .pdf).pdf"
    done
  done
  "$bin/make_labelled_pdf" "$corpus/bench_labelled.pdf" >/dev/null
  "$bin/make_scan_pdf" "$corpus/bench_scan_like.pdf" 6 200000 >/dev/null
  # The print bench's documents (the ps2pdf manuals, the scan), made by one
  # round of its manual row; its scheduler keeps its folder, in a /tmp of
  # its own so that no other scheduler's folder is taken for it.
  local made=$build/print-corpus-bench
  rm -rf "$made"
  mkdir -p "$made"
  unshare --mount sh -c 'mount -t tmpfs tmpfs /tmp &&
    TARVOK_KEEP_CUPSD=1 TARVOK_PRINT_ROUNDS=1 "$1" --benchmark_filter=ManualAgainstLp >"$2/bench.log" 2>&1;
    for name in manual long scan; do cp /tmp/tvcups.*/"$name.pdf" "$2/" 2>/dev/null; done' sh "$bin/print_bench" "$made"
  for name in manual long scan; do
    [ -f "$made/$name.pdf" ] && cp "$made/$name.pdf" "$corpus/bench_$name.pdf"
  done
  rm -rf "$made"
}
if [ $# -eq 0 ]; then
  gather
else
  for f in "$@"; do cp "$f" "$corpus/$(basename "$f")"; done
fi

# --- A private scheduler with one queue: a printer that takes PDF, writing
# to a file, so that the scheduler runs only its own pdftopdf. In colour,
# at 300 dpi: the sheets are compared in colour at 36 dpi.
start_cupsd() {
  local d=$work/cups
  mkdir -p "$d"/{root,spool,cache,state,tmp,log,out}
  chmod 777 "$d"
  chmod 1777 "$d/tmp" "$d/out"
  chmod 755 "$d/root"
  cat >"$d/root/cups-files.conf" <<EOF
ServerRoot $d/root
RequestRoot $d/spool
TempDir $d/tmp
CacheDir $d/cache
StateDir $d/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
AccessLog $d/log/access_log
ErrorLog $d/log/error_log
PageLog $d/log/page_log
FileDevice Yes
EOF
  cat >"$d/root/cupsd.conf" <<EOF
LogLevel info
Listen $d/cups.sock
Browsing Off
WebInterface No
DefaultAuthType None
MaxJobs 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
EOF
  echo "ServerName $d/cups.sock" >"$d/root/client.conf"
  /usr/sbin/cupsd -f -c "$d/root/cupsd.conf" -s "$d/root/cups-files.conf" </dev/null >"$d/log/stdout" 2>&1 &
  cupsd_pid=$!
  export CUPS_SERVER=$d/cups.sock CUPS_SERVERROOT=$d/root
  for _ in $(seq 600); do
    lpstat -r >/dev/null 2>&1 && break
    sleep 0.1
  done
  lpadmin -p pdffile -E -v "file://$d/out/pdffile.pdf" -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd \
    -o PageSize=A4 2>/dev/null &&
    lpadmin -p pdffile -o print-color-mode-default=color -o printer-resolution-default=300dpi ||
    { echo "print_corpus: lpadmin failed" >&2; exit 1; }
  out=$d/out/pdffile.pdf
}
start_cupsd

# The resolution the queue's bitmaps come at: a sheet of the sample as bitmaps.
probe=$work/probe.pdf
"$bin/make_sample_pdf" "$probe" 2>/dev/null || cp "$(ls "$corpus"/*.pdf | head -n 1)" "$probe"
"$print_cli" "$probe" pdffile 1 --touch >/dev/null 2>&1
for _ in $(seq 600); do [ -z "$(lpstat -o pdffile 2>/dev/null)" ] && break; sleep 0.1; done
queue_ppi=$(pdfimages -list "$out" 2>/dev/null | tail -n +3 | awk '{ print $13 }' | sort -u)
[ -n "$queue_ppi" ] || { echo "print_corpus: no bitmap sheet from the queue" >&2; exit 1; }

wait_idle() {
  for _ in $(seq 6000); do
    [ -z "$(lpstat -o pdffile 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  return 1
}

# Draws the first page of a printed file as fed (without the turn the queue
# gives a page) with each renderer at 144 dpi, averaged to 36 dpi below: at
# 36 dpi itself ghostscript grid-fits small TrueType text out of shape and
# samples a bitmap sheet's pixels. $1 the file, $2 the prefix of the PPMs.
draw() {
  local fed=$2-fed.pdf
  qpdf "$1" --rotate=0 "$fed" 2>/dev/null || cp "$1" "$fed"
  rm -f "$2"-{poppler,mupdf,ghostscript}.ppm
  pdftoppm -r 144 -f 1 -l 1 -singlefile "$fed" "$2-poppler" 2>/dev/null
  mutool draw -q -r 144 -F ppm -o "$2-mupdf.ppm" "$fed" 1 2>/dev/null
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -r144 -dFirstPage=1 \
    -dLastPage=1 -o "$2-ghostscript.ppm" "$fed" >/dev/null 2>&1
}

# Cells apart per renderer between the direct and the bitmap sheets, and
# whether that counts as differing: "apart-poppler apart-mupdf apart-gs ink verdict".
compare() {
  "$py" - "$1" "$2" "$3" <<'EOF'
import sys
import numpy as np
def read(path):
    try:
        data = open(path, 'rb').read()
    except OSError:
        return None
    words, at = [], 0
    while len(words) < 4:
        while data[at:at + 1].isspace(): at += 1
        if data[at:at + 1] == b'#':
            at = data.index(b'\n', at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace(): end += 1
        words.append(data[at:end]); at = end
    at += 1
    if words[0] != b'P6' or words[3] != b'255': return None
    w, h = int(words[1]), int(words[2])
    a = np.frombuffer(data[at:at + w * h * 3], np.uint8).reshape(h, w, 3).astype(np.int32)
    # 144 dpi averaged to 36.
    h, w = h // 4 * 4, w // 4 * 4
    return a[:h, :w].reshape(h // 4, 4, w // 4, 4, 3).mean(axis=(1, 3))
direct_prefix, bitmap_prefix, unembedded = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
apart_all, ink_min, differs = [], None, False
for r in ('poppler', 'mupdf', 'ghostscript'):
    a, b = read(f'{direct_prefix}-{r}.ppm'), read(f'{bitmap_prefix}-{r}.ppm')
    if a is None or b is None:
        apart_all.append('none'); differs = True; continue
    if abs(a.shape[0] - b.shape[0]) > 1 or abs(a.shape[1] - b.shape[1]) > 1:
        apart_all.append('size'); differs = True; continue
    h, w = min(a.shape[0], b.shape[0]) // 4 * 4, min(a.shape[1], b.shape[1]) // 4 * 4
    sa = a[:h, :w].reshape(h // 4, 4, w // 4, 4, 3).sum(axis=(1, 3))
    sb = b[:h, :w].reshape(h // 4, 4, w // 4, 4, 3).sum(axis=(1, 3))
    apart = int((np.abs(sa - sb) > 16 * 64).any(axis=2).sum())
    ink = int((sb < 16 * 200).any(axis=2).sum())
    apart_all.append(str(apart))
    ink_min = ink if ink_min is None else min(ink_min, ink)
    if apart > (ink // 15 if unembedded else 0): differs = True
print(' '.join(apart_all), ink_min if ink_min is not None else 0, 'DIFFERS' if differs else 'alike')
EOF
}

# How a printed sheet went: "bitmaps" when it holds only the engine's
# images at the queue's resolution (a sheet-wide image a band, no text, no
# path but clips), else "direct".
mode_of() {
  [ -n "$(pdffonts "$1" 2>/dev/null | tail -n +3)" ] && { echo direct; return; }
  if mutool trace "$1" 1 2>/dev/null | grep -o '^ *<[a-z_]*' | tr -d ' <' | sort -u |
      grep -qvxE 'document|page|set_default_colorspaces|clip_path|pop_clip|moveto|lineto|curveto|closepath|fill_image|'; then
    echo direct; return
  fi
  local images
  images=$(pdfimages -list "$1" 2>/dev/null | tail -n +3 | awk '{ print $13 }' | sort -u)
  [ -n "$images" ] && [ "$images" = "$queue_ppi" ] && echo bitmaps || echo direct
}

pages_of() {
  qpdf --show-npages "$1" 2>/dev/null || pdfinfo "$1" 2>/dev/null | sed -n 's/^Pages: *//p'
}

# Whether page $2 of $1 uses a font the file does not embed.
unembedded() {
  pdffonts -f "$2" -l "$2" "$1" 2>/dev/null | tail -n +3 | awk '{ if ($(NF-4) == "no") found = 1 } END { print found ? 1 : 0 }'
}

printf '%-58s %5s %-8s %-8s %-24s %s\n' file page direct bitmaps "apart p/m/g, ink" verdict
pairs=0 direct=0 differing=0 crashes=0 failed=0
declare -a direct_list differing_list crash_list
for file in "$corpus"/*.pdf; do
  name=$(basename "$file")
  n=$(pages_of "$file")
  [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -ge 1 ] || n=1
  mid=$(( n / 2 + 1 ))
  list=1
  [ "$mid" -gt 1 ] && list="1 $mid"
  for page in $list; do
    said=() modes=()
    for touch in "" "--touch"; do
      rm -f "$out"
      "$print_cli" "$file" pdffile "$page" $touch >"$work/said" 2>"$work/err"
      status=$?
      last=$(tail -n 1 "$work/said")
      if [ $status -ge 128 ] || { [ "$last" != success ] && [[ "$last" != failed* ]]; }; then
        said+=("crash:$status")
      else
        said+=("$last")
      fi
      wait_idle || said[-1]="stuck"
      if [ "$last" = success ] && [ -f "$out" ]; then
        modes+=("$(mode_of "$out")")
        draw "$out" "$work/sheet-${touch:+b}"
      else
        modes+=("-")
      fi
    done
    row_direct=${said[0]}
    [ "$row_direct" = success ] && row_direct=${modes[0]}
    row_bitmap=${said[1]}
    [ "$row_bitmap" = success ] && row_bitmap=${modes[1]}
    verdict="" cmp=""
    if [[ "${said[0]}" == crash* || "${said[1]}" == crash* ]]; then
      crashes=$((crashes + 1)); crash_list+=("$name p$page"); verdict=CRASH
    elif [ "${said[0]}" = success ] && [ "${said[1]}" = success ]; then
      pairs=$((pairs + 1))
      if [ "${modes[0]}" = direct ]; then
        direct=$((direct + 1)); direct_list+=("$name p$page")
        cmp=$(compare "$work/sheet-" "$work/sheet-b" "$(unembedded "$file" "$page")")
        verdict=${cmp##* }
        cmp=${cmp% *}
        if [ "$verdict" = DIFFERS ]; then
          differing=$((differing + 1)); differing_list+=("$name p$page ($cmp)")
          mkdir -p "$work/differs"
          cp "$work/sheet--fed.pdf" "$work/differs/${name%.pdf}-p$page-direct.pdf"
          cp "$work/sheet-b-fed.pdf" "$work/differs/${name%.pdf}-p$page-bitmaps.pdf"
        fi
      fi
    else
      failed=$((failed + 1)); verdict="not printed"
    fi
    printf '%-58s %5s %-8s %-8s %-24s %s\n' "$name" "$page" "$row_direct" "$row_bitmap" "$cmp" "$verdict"
  done
done

echo
echo "printed pairs: $pairs; direct: $direct; differing direct sheets: $differing; crashes: $crashes; pages not printed in both modes: $failed"
echo "direct pages:"
for p in "${direct_list[@]}"; do echo "  $p"; done
if [ "$differing" -gt 0 ]; then
  echo "differing direct sheets:"
  for p in "${differing_list[@]}"; do echo "  $p"; done
fi
if [ "$crashes" -gt 0 ]; then
  echo "crashes:"
  for p in "${crash_list[@]}"; do echo "  $p"; done
fi
[ "$crashes" -eq 0 ] && [ "$differing" -eq 0 ]
