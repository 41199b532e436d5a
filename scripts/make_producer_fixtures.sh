#!/usr/bin/env bash
# Makes the small PDFs of tests/fixtures/producers/ with the document
# producers users print from, as each writes by default (fonts embedded
# where the producer embeds them). Run by hand when a fixture is to be made
# anew; the files are committed, so CI needs none of these programs:
#   scripts/make_producer_fixtures.sh [OUT_DIR]
# Needs texlive (pdfTeX, LuaTeX, XeTeX), LibreOffice, chromium, ghostscript,
# groff, img2pdf and python3 with cairo, reportlab and PIL (Debian packages).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/tests/fixtures/producers}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The system's python, whose modules the Debian packages install.
py=/usr/bin/python3

# Two pages of text, shared by the producers that read plain text.
words="Printing puts on paper what the screen shows. This paragraph is set in the producer's own face, with its
own encoding, widths and line breaks; the second page repeats it, so that a page in the middle of the file
is a page like the first."

# --- TeX: two pages with a rule and a little mathematics.
cat > tex.tex <<EOF
\documentclass{article}
\usepackage[margin=2.5cm,a4paper]{geometry}
\begin{document}
\section*{A page set by TeX}
$words
\[ \int_0^1 x^2\,dx = \frac{1}{3} \]
\rule{8cm}{0.8pt}
\newpage
\section*{The second page}
$words
\end{document}
EOF
pdflatex -interaction=batchmode tex.tex >/dev/null
cp tex.pdf "$out/pdftex.pdf"
lualatex -interaction=batchmode tex.tex >/dev/null
cp tex.pdf "$out/luatex.pdf"
xelatex -interaction=batchmode tex.tex >/dev/null
cp tex.pdf "$out/xetex.pdf"

# --- LibreOffice: a Writer text of two pages and an Impress deck of two
# slides, the second with a gradient fill, from flat OpenDocument files.
cat > writer.fodt <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="P2" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
 </office:automatic-styles>
 <office:body><office:text>
  <text:h text:outline-level="1">A page written in Writer</text:h>
  <text:p>$words</text:p>
  <text:p>Tabs	and “quotes”, accents: é à ü, a dash – here.</text:p>
  <text:h text:style-name="P2" text:outline-level="1">The second page</text:h>
  <text:p>$words</text:p>
 </office:text></office:body>
</office:document>
EOF
cat > impress.fodp <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:styles>
  <draw:gradient draw:name="Sky" draw:style="linear" draw:start-color="#1040a0" draw:end-color="#f0f0ff"
   draw:angle="0" draw:border="0%"/>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="plain" style:family="graphic">
   <style:graphic-properties draw:fill="solid" draw:fill-color="#e8f0e0" draw:stroke="solid" svg:stroke-color="#204020"/>
  </style:style>
  <style:style style:name="shaded" style:family="graphic">
   <style:graphic-properties draw:fill="gradient" draw:fill-gradient-name="Sky" draw:stroke="none"/>
  </style:style>
 </office:automatic-styles>
 <office:body><office:presentation>
  <draw:page draw:name="one">
   <draw:frame svg:x="2cm" svg:y="1.5cm" svg:width="24cm" svg:height="3cm">
    <draw:text-box><text:p>A slide of words</text:p></draw:text-box>
   </draw:frame>
   <draw:rect draw:style-name="plain" svg:x="3cm" svg:y="6cm" svg:width="10cm" svg:height="8cm">
    <text:p>A box with words</text:p>
   </draw:rect>
  </draw:page>
  <draw:page draw:name="two">
   <draw:frame svg:x="2cm" svg:y="1.5cm" svg:width="24cm" svg:height="3cm">
    <draw:text-box><text:p>A slide with a gradient</text:p></draw:text-box>
   </draw:frame>
   <draw:rect draw:style-name="shaded" svg:x="3cm" svg:y="6cm" svg:width="20cm" svg:height="10cm"/>
  </draw:page>
 </office:presentation></office:body>
</office:document>
EOF
# A profile of its own, so that a running office or a user's settings do
# not take part.
soffice -env:UserInstallation=file://$work/office --headless --convert-to pdf writer.fodt impress.fodp >/dev/null 2>&1
cp writer.pdf "$out/writer.pdf"
cp impress.pdf "$out/impress.pdf"

# --- Chromium's print to PDF of a small local page.
cat > page.html <<EOF
<!doctype html>
<html><head><meta charset="utf-8"><title>A web page</title>
<style>body { font-family: sans-serif; margin: 2cm; } .box { width: 8cm; height: 3cm; background: #3a6; border: 2px solid #124; }</style>
</head><body>
<h1>A web page printed</h1>
<p>$words</p>
<div class="box"></div>
<p><b>Bold</b>, <i>italic</i> and <code>monospace</code> words.</p>
<h2 style="break-before: page">The second page</h2>
<div style="width: 10cm; height: 4cm; background: linear-gradient(to right, #d33, #33d)"></div>
</body></html>
EOF
chromium --headless --no-sandbox --disable-gpu --no-pdf-header-footer --user-data-dir="$work/chromium" \
    --print-to-pdf="$work/chromium.pdf" "file://$work/page.html" >/dev/null 2>&1
cp chromium.pdf "$out/chromium.pdf"

# --- cairo: text and a filled and stroked path.
$py - "$out/cairo.pdf" <<'EOF'
import sys, cairo
surface = cairo.PDFSurface(sys.argv[1], 595, 842)
c = cairo.Context(surface)
c.select_font_face("DejaVu Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
c.set_font_size(18)
c.move_to(72, 100)
c.show_text("A page drawn by cairo")
c.set_font_size(12)
for i, line in enumerate(["Text as a toolkit's print to file writes it,", "and a path filled and stroked below."]):
    c.move_to(72, 140 + 18 * i)
    c.show_text(line)
c.move_to(100, 300)
c.curve_to(200, 200, 300, 400, 400, 300)
c.line_to(400, 450)
c.line_to(100, 450)
c.close_path()
c.set_source_rgb(0.9, 0.5, 0.1)
c.fill_preserve()
c.set_source_rgb(0.1, 0.1, 0.4)
c.set_line_width(4)
c.stroke()
c.show_page()
# The second page: a picture painted through a translucent mask.
c.set_source_rgb(0, 0, 0)
c.set_font_size(18)
c.move_to(72, 100)
c.show_text("A picture on the second page")
image = cairo.ImageSurface(cairo.FORMAT_RGB24, 64, 64)
p = cairo.Context(image)
for y in range(8):
    for x in range(8):
        p.set_source_rgb(x / 7, y / 7, 0.5)
        p.rectangle(8 * x, 8 * y, 8, 8)
        p.fill()
c.save()
c.translate(72, 150)
c.scale(4, 4)
c.set_source_surface(image, 0, 0)
c.paint()
c.restore()
surface.finish()
EOF

# --- Ghostscript: PostScript of three pages through ps2pdf, and as PDF/A.
cat > doc.ps <<'EOF'
%!PS
/Times-Roman findfont 18 scalefont setfont
72 760 moveto (A page written as PostScript) show
/Helvetica findfont 12 scalefont setfont
72 730 moveto (Distilled by Ghostscript, whose streams follow their dictionaries at once.) show
0.2 0.4 0.8 setrgbcolor 72 500 200 150 rectfill
0 setgray 3 setlinewidth 72 450 moveto 400 450 lineto stroke
showpage
/Times-Roman findfont 18 scalefont setfont
72 760 moveto (The second page) show
0.8 0.2 0.2 setrgbcolor newpath 300 500 80 0 360 arc fill
% A small picture, which is written inline, and a larger one of smooth
% tones, which is compressed as a JPEG.
gsave 72 300 translate 48 48 scale
4 4 8 [4 0 0 -4 0 4] <ff0000 00ff00 0000ff ffff00 00ffff ff00ff 000000 808080 ff8000 0080ff 80ff00 8000ff 400000 004000 000040 c0c0c0> false 3 colorimage
grestore
showpage
/Times-Roman findfont 18 scalefont setfont
72 760 moveto (The third page) show
/row 384 string def
gsave 200 100 translate 200 150 scale
128 96 8 [128 0 0 -96 0 96]
{ 0 1 127 { /x exch def row x 3 mul x 2 mul 255 and put row x 3 mul 1 add 96 put row x 3 mul 2 add 255 x 2 mul 255 and sub put } for row 0 384 getinterval }
false 3 colorimage
grestore
showpage
EOF
ps2pdf -sPAPERSIZE=a4 doc.ps ps2pdf.pdf
cp ps2pdf.pdf "$out/ps2pdf.pdf"
# Its pictures as JPEGs of Ghostscript's own encoder, as it writes photographs.
ps2pdf -sPAPERSIZE=a4 -dAutoFilterColorImages=false -dColorImageFilter=/DCTEncode doc.ps ps2pdf-jpeg.pdf
cp ps2pdf-jpeg.pdf "$out/ps2pdf-jpeg.pdf"
gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=a4 -dPDFA=2 -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB \
    -sDEVICE=pdfwrite -o pdfa.pdf doc.ps
cp pdfa.pdf "$out/pdfa.pdf"

# --- ReportLab with its defaults.
$py - "$out/reportlab.pdf" <<'EOF'
import sys
from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1], pagesize=A4)
c.setFont("Helvetica", 18)
c.drawString(72, 770, "A page made by ReportLab")
c.setFont("Times-Roman", 12)
c.drawString(72, 740, "With its default compression and standard faces.")
c.setFillColorRGB(0.3, 0.6, 0.3)
c.rect(72, 500, 200, 120, fill=1)
c.showPage()
c.setFont("Helvetica", 18)
c.drawString(72, 770, "The second page")
c.circle(300, 500, 60, stroke=1, fill=0)
c.save()
EOF

# --- groff's own PDF output.
cat > doc.ms <<'EOF'
.TL
A page typeset by groff
.PP
Printing puts on paper what the screen shows. This paragraph is set by
groff's PDF device in a standard face with an encoding of its own.
.bp
.SH
The second page
.PP
More words on the second page, in \fBbold\fP and \fIitalic\fP.
EOF
groff -ms -Tpdf -dpaper=a4 -P-pa4 doc.ms > groff.pdf
cp groff.pdf "$out/groff.pdf"

# --- img2pdf: a small PNG and a small JPEG, a page each.
$py - <<'EOF'
from PIL import Image, ImageDraw
im = Image.new("RGB", (240, 160), "white")
d = ImageDraw.Draw(im)
d.rectangle([20, 20, 140, 100], fill=(200, 40, 40))
d.ellipse([120, 60, 220, 150], fill=(40, 80, 200))
d.text((24, 120), "img2pdf", fill="black")
im.save("picture.png")
im.save("picture.jpg", quality=85)
EOF
img2pdf --pagesize A5 picture.png picture.jpg -o img2pdf.pdf
cp img2pdf.pdf "$out/img2pdf.pdf"

ls -l "$out"
