#include "core/print/engine_vouch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

namespace print {

namespace {

namespace p = engine::pdfium;

// Bitmap mode's flags without smoothing of text and paths: a glyph or an
// edge then lands on whole pixels, so one that rounds over differs by a
// pixel's place, not by shades that no neighbour has.
inline constexpr int kNoSmoothText = 0x1000;
inline constexpr int kNoSmoothPath = 0x4000;
inline constexpr int kCompareFlags = kPrintFlags | kNoSmoothText | kNoSmoothPath;

// A matrix as the engine writes one: a point (x, y) goes to
// (a x + c y + e, b x + d y + f); `then(x, y)` applies x, then y.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

Matrix then(const Matrix& x, const Matrix& y) {
    return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c,
            x.c * y.b + x.d * y.d, x.e * y.a + x.f * y.c + y.e, x.e * y.b + x.f * y.d + y.f};
}

std::optional<Matrix> inverse(const Matrix& m) {
    const double det = m.a * m.d - m.b * m.c;
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    const double a = m.d / det, b = -m.b / det, c = -m.c / det, d = m.a / det;
    return Matrix{a, b, c, d, -(m.e * a + m.f * c), -(m.e * b + m.f * d)};
}

// The page's own turn and the job's, as the sheet's form carries them.
Matrix turn_matrix(int turn) {
    static const int kTurns[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
    const int* t = kTurns[turn % 4];
    return {double(t[0]), double(t[1]), double(t[2]), double(t[3]), 0, 0};
}

// What the engine puts before a caller's matrix when it draws a page with
// one: the page's box and turn onto its whole-point size, top-left origin.
std::optional<Matrix> page_display(p::FPDF_PAGE page) {
    p::FS_RECTF box{};
    if (!p::FPDF_GetPageBoundingBox(page, &box)) return std::nullopt;
    const double l = box.left, b = box.bottom, r = box.right, t = box.top;
    Matrix turned;
    switch (p::FPDFPage_GetRotation(page)) {
        case 0: turned = {1, 0, 0, 1, -l, -b}; break;
        case 1: turned = {0, -1, 1, 0, -b, r}; break;
        case 2: turned = {-1, 0, 0, -1, r, t}; break;
        case 3: turned = {0, 1, -1, 0, t, -l}; break;
        default: return std::nullopt;
    }
    const float w = p::FPDF_GetPageWidthF(page);
    const float h = p::FPDF_GetPageHeightF(page);
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    const double wi = static_cast<int>(w), hi = static_cast<int>(h);
    return then(turned, Matrix{wi / w, 0, 0, -hi / h, 0, hi});
}

// The pixels of either drawing whose colour the other has neither there nor
// one pixel around. The page reaches the sheet through the form's matrix
// times the sheet's, which the engine multiplies in single precision in
// another order than the one matrix the page is drawn through here: a
// position that lands on a pixel's edge may round to the next pixel, so a
// glyph or an edge may stand one pixel over. A mark missing, added, moved
// further or in another colour leaves pixels unmatched. A glyph the engine
// rasterises under a matrix a rounding apart may also gain or lose a lone
// pixel of a stroke: a few such are let through (one in 181 pages of
// typeset text had one), far fewer than any mark drawn otherwise leaves.
inline constexpr std::size_t kStrayPixels = 4;
std::size_t unmatched_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width,
                             int height) {
    const auto at = [&](const std::vector<std::uint8_t>& image, int x, int y) {
        return image.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    };
    const auto found_near = [&](const std::vector<std::uint8_t>& in, const std::uint8_t* colour, int x, int y) {
        for (int yy = std::max(0, y - 1); yy <= std::min(height - 1, y + 1); ++yy)
            for (int xx = std::max(0, x - 1); xx <= std::min(width - 1, x + 1); ++xx)
                if (std::memcmp(at(in, xx, yy), colour, 4) == 0) return true;
        return false;
    };
    std::size_t unmatched = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (std::memcmp(at(a, x, y), at(b, x, y), 4) == 0) continue;
            unmatched += !found_near(b, at(a, x, y), x, y) || !found_near(a, at(b, x, y), x, y);
        }
    return unmatched;
}

struct Canvas {
    std::vector<std::uint8_t> pixels;
    engine::ScopedBitmap bitmap;
};

bool make_canvas(Canvas& canvas, int width, int height) {
    canvas.pixels.assign(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height), 0);
    canvas.bitmap.reset(p::FPDFBitmap_CreateEx(width, height, kFormatBgra, canvas.pixels.data(), width * 4));
    if (!canvas.bitmap) return false;
    p::FPDFBitmap_FillRect(canvas.bitmap.get(), 0, 0, width, height, kOpaqueWhite);
    return true;
}

}  // namespace

EngineVouch::EngineVouch(const engine::EngineDocument& shown, std::span<const HeldPiece> pdf,
                         std::vector<SheetPage> sheets)
    : shown_(shown), pdf_(pdf), sheets_(std::move(sheets)) {
    for (const HeldPiece& piece : pdf_) {
        starts_.push_back(size_);
        size_ += piece.bytes.size();
    }
    std::vector<std::uint64_t> seen;
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        if (std::find(seen.begin(), seen.end(), sheets_[i].index) != seen.end()) continue;
        seen.push_back(sheets_[i].index);
        firsts_.push_back(i);
    }
}

EngineVouch::Step EngineVouch::refuse(std::string why) {
    refusal_ = std::move(why);
    return Step::Differs;
}

bool EngineVouch::apart(std::string why) {
    refusal_ = std::move(why);
    return false;
}

bool EngineVouch::open() {
    if (size_ == 0 || size_ > ULONG_MAX) return false;
    access_.m_FileLen = static_cast<unsigned long>(size_);
    access_.m_Param = this;
    access_.m_GetBlock = [](void* param, unsigned long position, unsigned char* buf, unsigned long size) -> int {
        const auto& self = *static_cast<const EngineVouch*>(param);
        if (position > self.size_ || size > self.size_ - position) return 0;
        std::uint64_t at = position;
        std::uint64_t left = size;
        auto piece = std::upper_bound(self.starts_.begin(), self.starts_.end(), at) - self.starts_.begin() - 1;
        while (left > 0) {
            const auto& bytes = self.pdf_[static_cast<std::size_t>(piece)].bytes;
            const std::uint64_t from = at - self.starts_[static_cast<std::size_t>(piece)];
            const std::uint64_t n = std::min<std::uint64_t>(left, bytes.size() - from);
            std::memcpy(buf, bytes.data() + from, n);
            buf += n;
            at += n;
            left -= n;
            ++piece;
        }
        return 1;
    };
    job_.reset(p::FPDF_LoadCustomDocument(&access_, nullptr));
    return job_ && p::FPDF_GetPageCount(job_.get()) == static_cast<int>(sheets_.size());
}

EngineVouch::Step EngineVouch::step() {
    if (!opened_) {
        opened_ = true;
        if (!open()) return refuse("the engine does not open the job's PDF");
        return firsts_.empty() ? Step::Equal : Step::More;
    }
    if (!job_) return Step::Differs;
    if (next_ >= firsts_.size()) return Step::Equal;
    if (!same(firsts_[next_++])) return Step::Differs;
    return next_ < firsts_.size() ? Step::More : Step::Equal;
}

// The sheet's page, drawn by the engine from the job's PDF, against the
// page on screen drawn by the engine through the very matrix the sheet
// reaches it by, inside the sheet's clip.
bool EngineVouch::same(std::size_t sheet_index) {
    const SheetPage& sheet = sheets_[sheet_index];
    engine::ScopedPage source = engine::load_page(shown_.handle(), sheet.index, shown_.form());
    engine::ScopedPage drawn(p::FPDF_LoadPage(job_.get(), static_cast<int>(sheet_index)));
    if (!source || !drawn) return apart("a page does not load");

    // The sheet holds one form, the page, placed by its matrix.
    if (p::FPDFPage_CountObjects(drawn.get()) != 1) return apart("the sheet reads as other objects");
    p::FPDF_PAGEOBJECT form = p::FPDFPage_GetObject(drawn.get(), 0);
    p::FS_MATRIX placed{};
    if (!form || p::FPDFPageObj_GetType(form) != p::FPDF_PAGEOBJ_FORM || !p::FPDFPageObj_GetMatrix(form, &placed))
        return apart("the sheet reads as other objects");
    const Matrix place{placed.a, placed.b, placed.c, placed.d, placed.e, placed.f};
    const Matrix onto_sheet = then(turn_matrix(p::FPDFPage_GetRotation(source.get()) + sheet.rotation), place);

    // The page's box lands on the placement, as bitmaps put it.
    const float sheet_w = p::FPDF_GetPageWidthF(drawn.get());
    const float sheet_h = p::FPDF_GetPageHeightF(drawn.get());
    p::FS_RECTF box{};
    if (!p::FPDF_GetPageBoundingBox(source.get(), &box)) return apart("the page has no box");
    {
        double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
        for (const double x : {double(box.left), double(box.right)}) {
            for (const double y : {double(box.bottom), double(box.top)}) {
                const double sx = x * onto_sheet.a + y * onto_sheet.c + onto_sheet.e;
                const double sy = x * onto_sheet.b + y * onto_sheet.d + onto_sheet.f;
                lo_x = std::min(lo_x, sx), hi_x = std::max(hi_x, sx);
                lo_y = std::min(lo_y, sy), hi_y = std::max(hi_y, sy);
            }
        }
        const double bottom = double(sheet_h) - sheet.y - sheet.height;
        constexpr double kSlack = 1.5;  // points: a printer pixel's rounding in fit_page
        if (std::abs(lo_x - sheet.x) > kSlack || std::abs(hi_x - (sheet.x + sheet.width)) > kSlack ||
            std::abs(lo_y - bottom) > kSlack || std::abs(hi_y - (bottom + sheet.height)) > kSlack)
            return apart("the sheet places the page elsewhere");
    }

    // The pixels wholly inside the clip, less one all round, where neither
    // the clip's edge nor the page box's edge falls.
    const int sheet_px_w = static_cast<int>(std::lround(sheet_w * kDpi / 72));
    const int sheet_px_h = static_cast<int>(std::lround(sheet_h * kDpi / 72));
    if (sheet_px_w < 1 || sheet_px_h < 1) return apart("the sheet is empty");
    const double sx = sheet_px_w / double(sheet_w);
    const double sy = sheet_px_h / double(sheet_h);
    const int left = static_cast<int>(std::ceil(sheet.x * sx)) + 1;
    const int top = static_cast<int>(std::ceil(sheet.y * sy)) + 1;
    const int right = static_cast<int>(std::floor((sheet.x + sheet.width) * sx)) - 1;
    const int bottom = static_cast<int>(std::floor((sheet.y + sheet.height) * sy)) - 1;
    const int width = right - left;
    const int height = bottom - top;
    if (width < 1 || height < 1) return apart("the placement is too small to compare");

    // The engine draws the sheet at its size shifted by the region's corner.
    const Matrix sheet_device{sx, 0, 0, -sy, double(-left), double(sheet_px_h - top)};
    const auto display = page_display(source.get());
    const auto undisplay = display ? inverse(*display) : std::nullopt;
    if (!undisplay) return apart("the page has no display matrix");
    const Matrix m = then(*undisplay, then(onto_sheet, sheet_device));
    const p::FS_MATRIX source_matrix{float(m.a), float(m.b), float(m.c), float(m.d), float(m.e), float(m.f)};
    const p::FS_RECTF clip{0, 0, float(width), float(height)};

    Canvas expected, got;
    if (!make_canvas(expected, width, height) || !make_canvas(got, width, height))
        return apart("no bitmap");
    p::FPDF_RenderPageBitmapWithMatrix(expected.bitmap.get(), source.get(), &source_matrix, &clip, kCompareFlags);
    p::FPDF_RenderPageBitmap(got.bitmap.get(), drawn.get(), -left, -top, sheet_px_w, sheet_px_h, 0, kCompareFlags);
    const std::size_t unmatched = unmatched_pixels(expected.pixels, got.pixels, width, height);
    if (unmatched > kStrayPixels)
        return apart("the engine draws the sheet of page " + std::to_string(sheet.index) + " apart (" +
                     std::to_string(unmatched) + " of " + std::to_string(expected.pixels.size() / 4) + " pixels)");
    return true;
}

}  // namespace print
