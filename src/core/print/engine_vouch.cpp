#include "core/print/engine_vouch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/print/sheet_comparers.h"

namespace print {

namespace {

namespace p = engine::pdfium;

// Bitmap mode's flags without smoothing of text, paths and images: a glyph
// or an edge then lands on whole pixels, so one that rounds over differs
// by a pixel's place, not by shades that no neighbour has; an image is
// sampled, not averaged, onto the whole pixels its place rounds to, so
// each of its colours is still the engine's reading of the image (its
// decode array, colour space and mask) at a fraction of the work.
inline constexpr int kNoSmoothText = 0x1000;
inline constexpr int kNoSmoothImage = 0x2000;
inline constexpr int kNoSmoothPath = 0x4000;
inline constexpr int kCompareFlags = kPrintFlags | kNoSmoothText | kNoSmoothImage | kNoSmoothPath;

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

// The comparison's pixels: 24 bits keep every colour exactly in three
// quarters of BGRA's bytes. Rows start on four bytes.
inline constexpr int kFormatBgr = 2;
inline constexpr int kPixel = 3;

// The pixels compared: wholly inside the sheet's clip, less one all round,
// where neither the clip's edge nor the page box's edge falls, of the
// sheet drawn at its size shifted by the region's corner.
struct Region {
    int sheet_px_w = 0, sheet_px_h = 0;
    int left = 0, top = 0, width = 0, height = 0;
    double sx = 0, sy = 0;
    int stride() const { return (width * kPixel + 3) / 4 * 4; }
    std::size_t bytes() const { return std::size_t(stride()) * std::size_t(height); }
    bool operator==(const Region&) const = default;
};

std::optional<Region> region_of(const SheetPage& sheet, float sheet_w, float sheet_h) {
    Region r;
    r.sheet_px_w = static_cast<int>(std::lround(sheet_w * EngineVouch::kDpi / 72));
    r.sheet_px_h = static_cast<int>(std::lround(sheet_h * EngineVouch::kDpi / 72));
    if (r.sheet_px_w < 1 || r.sheet_px_h < 1) return std::nullopt;
    r.sx = r.sheet_px_w / double(sheet_w);
    r.sy = r.sheet_px_h / double(sheet_h);
    r.left = static_cast<int>(std::ceil(sheet.x * r.sx)) + 1;
    r.top = static_cast<int>(std::ceil(sheet.y * r.sy)) + 1;
    const int right = static_cast<int>(std::floor((sheet.x + sheet.width) * r.sx)) - 1;
    const int bottom = static_cast<int>(std::floor((sheet.y + sheet.height) * r.sy)) - 1;
    r.width = right - r.left;
    r.height = bottom - r.top;
    if (r.width < 1 || r.height < 1) return std::nullopt;
    return r;
}

// What the comparison takes of the page on screen.
struct Screen {
    int rotation = 0;
    p::FS_RECTF box{};
    Matrix undisplay;
};

std::optional<Screen> screen_of(p::FPDF_PAGE page) {
    Screen s;
    s.rotation = p::FPDFPage_GetRotation(page);
    if (!p::FPDF_GetPageBoundingBox(page, &s.box)) return std::nullopt;
    const auto display = page_display(page);
    const auto undisplay = display ? inverse(*display) : std::nullopt;
    if (!undisplay) return std::nullopt;
    s.undisplay = *undisplay;
    return s;
}

// The matrix the page on screen is drawn through: the page's own space to
// the region's pixels by way of the sheet.
p::FS_MATRIX source_matrix(const Screen& screen, const Matrix& onto_sheet, const Region& r) {
    const Matrix sheet_device{r.sx, 0, 0, -r.sy, double(-r.left), double(r.sheet_px_h - r.top)};
    const Matrix m = then(screen.undisplay, then(onto_sheet, sheet_device));
    return {float(m.a), float(m.b), float(m.c), float(m.d), float(m.e), float(m.f)};
}

// Where the sheet's form will place the page, before the job's PDF is
// there: its turned box scaled evenly onto the placement and centred, each
// number to the five decimals the PDF carries. Only a guess: a drawing made
// by it stands for the page only where the sheet as the engine reads it
// puts the page's corners within kSamePlace pixels of it.
Matrix intended_place(const Screen& screen, const SheetPage& sheet, const Matrix& turn) {
    double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    for (const double x : {double(screen.box.left), double(screen.box.right)})
        for (const double y : {double(screen.box.bottom), double(screen.box.top)}) {
            const double tx = x * turn.a + y * turn.c, ty = x * turn.b + y * turn.d;
            lo_x = std::min(lo_x, tx), hi_x = std::max(hi_x, tx);
            lo_y = std::min(lo_y, ty), hi_y = std::max(hi_y, ty);
        }
    const double w = hi_x - lo_x, h = hi_y - lo_y;
    if (!(w > 0) || !(h > 0)) return {};
    const double scale = std::min(sheet.width / w, sheet.height / h);
    const double bottom = double(sheet.sheet_height) - sheet.y - sheet.height;
    const auto written = [](double v) { return std::round(v * 1e5) / 1e5; };
    const double s = written(scale);
    return {s, 0, 0, s, written(sheet.x + (sheet.width - w * scale) / 2 - lo_x * scale),
            written(bottom + (sheet.height - h * scale) / 2 - lo_y * scale)};
}

inline constexpr double kSamePlace = 1.0 / 64;
bool same_place(const p::FS_MATRIX& x, const p::FS_MATRIX& y, const p::FS_RECTF& box) {
    for (const double px : {double(box.left), double(box.right)})
        for (const double py : {double(box.bottom), double(box.top)}) {
            const double dx = (px * x.a + py * x.c + x.e) - (px * y.a + py * y.c + y.e);
            const double dy = (px * x.b + py * x.d + x.f) - (px * y.b + py * y.d + y.f);
            if (!(std::abs(dx) <= kSamePlace && std::abs(dy) <= kSamePlace)) return false;
        }
    return true;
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
inline constexpr int kLevelSlack = 1;
std::size_t unmatched_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                             const Region& r) {
    const int width = r.width, height = r.height;
    const std::size_t stride = std::size_t(r.stride());
    const auto at = [&](const std::vector<std::uint8_t>& image, int x, int y) {
        return image.data() + std::size_t(y) * stride + std::size_t(x) * kPixel;
    };
    // A level either way in a channel: a steep gradient on the sheet
    // (a shading over a landscape page) lands a rounding apart from the
    // page drawn through the one matrix; a colour read otherwise is
    // further off.
    const auto close_colour = [](const std::uint8_t* p, const std::uint8_t* q) {
        for (int c = 0; c < kPixel; ++c)
            if (std::abs(int{p[c]} - int{q[c]}) > kLevelSlack) return false;
        return true;
    };
    const auto found_near = [&](const std::vector<std::uint8_t>& in, const std::uint8_t* colour, int x, int y) {
        for (int yy = std::max(0, y - 1); yy <= std::min(height - 1, y + 1); ++yy)
            for (int xx = std::max(0, x - 1); xx <= std::min(width - 1, x + 1); ++xx)
                if (close_colour(at(in, xx, yy), colour)) return true;
        return false;
    };
    std::size_t unmatched = 0;
    for (int y = 0; y < height; ++y) {
        // Most rows are alike whole.
        if (std::memcmp(at(a, 0, y), at(b, 0, y), std::size_t(width) * kPixel) == 0) continue;
        for (int x = 0; x < width; ++x) {
            if (std::memcmp(at(a, x, y), at(b, x, y), kPixel) == 0) continue;
            unmatched += !found_near(b, at(a, x, y), x, y) || !found_near(a, at(b, x, y), x, y);
        }
    }
    return unmatched;
}

// The region's pixels into `pixels` (its memory kept from drawing to
// drawing), white (every byte 0xFF) before the engine draws on them; false
// when the engine gives no bitmap.
template <typename Draw>
bool drawing(const Region& r, std::vector<std::uint8_t>& pixels, Draw draw) {
    pixels.assign(r.bytes(), 0xFF);
    engine::ScopedBitmap bitmap(p::FPDFBitmap_CreateEx(r.width, r.height, kFormatBgr, pixels.data(), r.stride()));
    if (!bitmap) return false;
    draw(bitmap.get());
    return true;
}

bool draw_screen(p::FPDF_PAGE page, const p::FS_MATRIX& matrix, const Region& r, std::vector<std::uint8_t>& pixels) {
    const p::FS_RECTF clip{0, 0, float(r.width), float(r.height)};
    return drawing(r, pixels, [&](p::FPDF_BITMAP bitmap) {
        p::FPDF_RenderPageBitmapWithMatrix(bitmap, page, &matrix, &clip, kCompareFlags);
    });
}

}  // namespace

struct EngineVouch::Drawing {
    Screen screen;
    Region region;
    p::FS_MATRIX matrix{};
    std::vector<std::uint8_t> pixels;
};

EngineVouch::EngineVouch(const engine::EngineDocument& shown, std::vector<SheetPage> sheets)
    : shown_(shown), sheets_(std::move(sheets)) {
    std::vector<std::uint64_t> seen;
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        if (std::find(seen.begin(), seen.end(), sheets_[i].index) != seen.end()) continue;
        seen.push_back(sheets_[i].index);
        firsts_.push_back(i);
    }
    ahead_.resize(firsts_.size());
}

EngineVouch::EngineVouch(const engine::EngineDocument& shown, std::span<const HeldPiece> pdf,
                         std::vector<SheetPage> sheets)
    : EngineVouch(shown, std::move(sheets)) {
    read(pdf);
}

EngineVouch::~EngineVouch() = default;

void EngineVouch::read(std::span<const HeldPiece> pdf) {
    std::vector<std::span<const std::uint8_t>> pieces;
    for (const HeldPiece& piece : pdf) pieces.emplace_back(piece.bytes);
    read_pieces(std::move(pieces));
}

void EngineVouch::read_pieces(std::vector<std::span<const std::uint8_t>> pieces) {
    pdf_ = std::move(pieces);
    starts_.clear();
    size_ = 0;
    for (const auto& piece : pdf_) {
        starts_.push_back(size_);
        size_ += piece.size();
    }
}

bool EngineVouch::draw_ahead() {
    if (comparers_ || opened_ || ahead_next_ >= firsts_.size()) return false;
    if (!draw_ahead_of(ahead_next_)) return false;
    // The other lanes' pages are the comparers' to draw.
    ahead_next_ += lanes_;
    return true;
}

bool EngineVouch::draw_ahead_of(std::size_t distinct) {
    if (opened_ || distinct >= firsts_.size() || ahead_[distinct]) return false;
    const SheetPage& sheet = sheets_[firsts_[distinct]];
    const auto region = region_of(sheet, sheet.sheet_width, sheet.sheet_height);
    if (region && ahead_bytes_ + region->bytes() > kAheadBytes) return false;
    engine::ScopedPage source = engine::load_page(shown_.handle(), sheet.index, shown_.form());
    const auto screen = source ? screen_of(source.get()) : std::nullopt;
    // What cannot be drawn here is found out in the comparison.
    if (!region || !screen) return true;
    auto ahead = std::make_unique<Drawing>();
    ahead->screen = *screen;
    ahead->region = *region;
    const Matrix turn = turn_matrix(screen->rotation + sheet.rotation);
    ahead->matrix = source_matrix(*screen, then(turn, intended_place(*screen, sheet, turn)), *region);
    if (!draw_screen(source.get(), ahead->matrix, *region, ahead->pixels)) return true;
    ahead_bytes_ += ahead->pixels.size();
    ahead_[distinct] = std::move(ahead);
    return true;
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
            const auto& bytes = self.pdf_[static_cast<std::size_t>(piece)];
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

void EngineVouch::split_with(const ComparerSource& source) {
    if (opened_ || ahead_next_ > 0) return;
    comparers_ = SheetComparers::start(source, sheets_, firsts_.size());
    if (!comparers_) return;
    lanes_ = comparers_->slots();
    lane_next_.resize(lanes_);
    for (std::size_t lane = 0; lane < lanes_; ++lane) lane_next_[lane] = lane;
    back_ = firsts_.size();
}

std::shared_ptr<PdfFeed> EngineVouch::pdf_feed() const { return comparers_ ? comparers_->feed() : nullptr; }

void EngineVouch::admit(std::size_t pages) {
    if (comparers_ && !opened_) comparers_->admit(pages);
}

bool EngineVouch::open_pdf() {
    if (!opened_) {
        opened_ = true;
        open();
    }
    return job_ != nullptr;
}

bool EngineVouch::compare(std::size_t distinct) {
    if (!open_pdf()) return apart("the engine does not open the job's PDF");
    if (distinct >= firsts_.size()) return apart("no such page");
    std::unique_ptr<Drawing> ahead;
    if (distinct < ahead_.size()) ahead = std::move(ahead_[distinct]);
    return same(firsts_[distinct], ahead.get());
}

// The next page of `lane` that nobody has taken.
std::optional<std::size_t> EngineVouch::next_open(std::size_t lane) {
    std::size_t& at = lane_next_[lane];
    while (at < verdicts_.size() && verdicts_[at].where != Verdict::Where::Open) at += lanes_;
    if (at >= verdicts_.size()) return std::nullopt;
    return at;
}

// Answers in, pages of failed workers back to this thread, and pages out
// to workers with room: each its own lane's first, whose pages on screen
// it drew ahead, else the last page nobody has taken.
void EngineVouch::hand_out(std::chrono::milliseconds limit) {
    std::vector<SheetComparers::Answer> answers;
    std::vector<std::size_t> returned;
    comparers_->collect(limit, answers, returned);
    for (auto& answer : answers) {
        Verdict& v = verdicts_[answer.page];
        if (v.where != Verdict::Where::Asked) continue;
        v = {.where = Verdict::Where::Known, .same = answer.same, .why = std::move(answer.why)};
        ++by_workers_;
    }
    for (const std::size_t page : returned)
        if (verdicts_[page].where == Verdict::Where::Asked) verdicts_[page].where = Verdict::Where::HereOnly;
    for (std::size_t worker = 0; worker < comparers_->slots(); ++worker) {
        while (comparers_->has_room(worker)) {
            auto page = next_open(worker);
            if (!page) {
                while (back_ > next_ && verdicts_[back_ - 1].where != Verdict::Where::Open) --back_;
                if (back_ > next_) page = back_ - 1;
            }
            if (!page) return;
            verdicts_[*page].where = Verdict::Where::Asked;
            verdicts_[*page].asked = std::chrono::steady_clock::now();
            comparers_->ask(worker, *page);
        }
    }
}

EngineVouch::Step EngineVouch::step() {
    if (!opened_) {
        opened_ = true;
        if (!open()) {
            comparers_.reset();
            return refuse("the engine does not open the job's PDF");
        }
        verdicts_.assign(firsts_.size(), {});
        if (comparers_ && !comparers_->give(pdf_)) comparers_.reset();
        return firsts_.empty() ? Step::Equal : Step::More;
    }
    if (!job_) return Step::Differs;
    if (next_ >= firsts_.size()) return Step::Equal;
    if (comparers_) hand_out(std::chrono::milliseconds(0));
    if (verdicts_[next_].where != Verdict::Where::Known) {
        const auto from = verdicts_.begin() + static_cast<std::ptrdiff_t>(next_);
        auto here = verdicts_.end();
        if (!comparers_ || comparers_->workers() == 0) {
            here = std::find_if(from, verdicts_.end(), [](const Verdict& v) {
                return v.where == Verdict::Where::Open || v.where == Verdict::Where::HereOnly;
            });
        } else {
            // While comparers run, this thread stays free to hand pages
            // out and take answers in: it compares what came back from a
            // comparer that failed, the page the job waits on when no
            // comparer has room for it, and that page when its comparer is
            // late with it (the first verdict in counts).
            here = std::find_if(from, verdicts_.end(),
                                [](const Verdict& v) { return v.where == Verdict::Where::HereOnly; });
            const bool late = from->where == Verdict::Where::Asked && comparers_->render_thread_helps() &&
                              std::chrono::steady_clock::now() - from->asked >= SheetComparers::kHelpAfter;
            if (here == verdicts_.end() && (from->where == Verdict::Where::Open || late)) here = from;
        }
        if (here != verdicts_.end()) {
            const bool same = compare(static_cast<std::size_t>(here - verdicts_.begin()));
            *here = {.where = Verdict::Where::Known, .same = same, .why = same ? std::string() : refusal_};
        } else if (comparers_) {
            hand_out(kWait);
        }
        if (verdicts_[next_].where != Verdict::Where::Known) return Step::More;
    }
    Verdict& v = verdicts_[next_++];
    if (next_ == firsts_.size()) comparers_.reset();  // no child outlives its work
    if (!v.same) return refuse(std::move(v.why));
    return next_ < firsts_.size() ? Step::More : Step::Equal;
}

// The sheet's page, drawn by the engine from the job's PDF, against the
// page on screen drawn by the engine through the very matrix the sheet
// reaches it by, inside the sheet's clip: drawn ahead where that drawing
// was made through the same matrix, else now.
bool EngineVouch::same(std::size_t sheet_index, Drawing* ahead) {
    const SheetPage& sheet = sheets_[sheet_index];
    engine::ScopedPage drawn(p::FPDF_LoadPage(job_.get(), static_cast<int>(sheet_index)));
    if (!drawn) return apart("a page does not load");
    engine::ScopedPage source;
    std::optional<Screen> screen;
    if (ahead) {
        screen = ahead->screen;
    } else {
        source = engine::load_page(shown_.handle(), sheet.index, shown_.form());
        if (!source) return apart("a page does not load");
        screen = screen_of(source.get());
        if (!screen) return apart("the page has no box or display matrix");
    }

    // The sheet holds one form, the page, placed by its matrix.
    if (p::FPDFPage_CountObjects(drawn.get()) != 1) return apart("the sheet reads as other objects");
    p::FPDF_PAGEOBJECT form = p::FPDFPage_GetObject(drawn.get(), 0);
    p::FS_MATRIX placed{};
    if (!form || p::FPDFPageObj_GetType(form) != p::FPDF_PAGEOBJ_FORM || !p::FPDFPageObj_GetMatrix(form, &placed))
        return apart("the sheet reads as other objects");
    const Matrix place{placed.a, placed.b, placed.c, placed.d, placed.e, placed.f};
    const Matrix onto_sheet = then(turn_matrix(screen->rotation + sheet.rotation), place);

    // The page's box lands on the placement, as bitmaps put it.
    const float sheet_w = p::FPDF_GetPageWidthF(drawn.get());
    const float sheet_h = p::FPDF_GetPageHeightF(drawn.get());
    const p::FS_RECTF& box = screen->box;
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

    const auto region = region_of(sheet, sheet_w, sheet_h);
    if (!region) return apart("the placement is too small to compare");
    const p::FS_MATRIX matrix = source_matrix(*screen, onto_sheet, *region);

    if (ahead && ahead->region == *region && same_place(ahead->matrix, matrix, box)) {
        expected_.swap(ahead->pixels);
        ++ahead_taken_;
    } else {
        if (!source) source = engine::load_page(shown_.handle(), sheet.index, shown_.form());
        if (!source) return apart("a page does not load");
        if (!draw_screen(source.get(), matrix, *region, expected_)) return apart("no bitmap");
    }
    const Region& r = *region;
    if (!drawing(r, got_, [&](p::FPDF_BITMAP bitmap) {
            p::FPDF_RenderPageBitmap(bitmap, drawn.get(), -r.left, -r.top, r.sheet_px_w, r.sheet_px_h, 0,
                                     kCompareFlags);
        }))
        return apart("no bitmap");
    const std::size_t unmatched = unmatched_pixels(expected_, got_, r);
    if (unmatched > kStrayPixels)
        return apart("the engine draws the sheet of page " + std::to_string(sheet.index) + " apart (" +
                     std::to_string(unmatched) + " of " + std::to_string(std::size_t(r.width) * r.height) +
                     " pixels)");
    return true;
}

}  // namespace print
