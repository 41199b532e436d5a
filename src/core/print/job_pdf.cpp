#include "core/print/job_pdf.h"

#include "core/print/job_sheets.h"
#include "core/print/job_vocabulary.h"
#include "core/print/object_syntax.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <unordered_map>

namespace print {

namespace {

// The structure library reports damage by throwing, from anywhere in its
// calls: every entry point goes through here, and any throw is the answer
// that sends the job to bitmaps (or fails a write that has begun).
template <class F, class R = std::invoke_result_t<F>>
R guarded(F&& work, R failed) {
    try {
        return work();
    } catch (...) {
        return failed;
    }
}

struct Rect {
    double left = 0, bottom = 0, right = 0, top = 0;
    bool empty() const { return !(right > left) || !(top > bottom); }
};

// A box's numbers lie within the range every reader holds alike (the
// content's: the engine reads integers in 32 bits and reals in single
// precision), and are taken as the engine holds them.
constexpr double kBoxLimit = 65536;
// The engine reads the turn as a 32-bit integer, the others in 64 bits or
// as a real: beyond a full turn either way, they turn the page apart.
constexpr long long kRotateLimit = 360;
// The paper a page is judged for, before its sheet is known: A4 or Letter,
// either way round (a sheet of larger paper checks again, `add_sheet`).
constexpr double kJudgedPaperShort = 612;
constexpr double kJudgedPaperLong = 842;
// The largest image spread on the sheet (`axis_spread`, in square
// points). Measured, mupdf puts an image's sample edges up to about
// spread x dpi / 1.2 million points (and a pixel) from where the engine,
// poppler and ghostscript put them; the others keep within a pixel. At
// this limit that is at most 2 points at 1200 dpi and half a point at
// 300, while the scans, photos and logos producers write spread less than
// 1,500 on their paper.
constexpr double kImageSpreadLimit = 2048;
// The largest size on the sheet, in points, of text in a face each
// renderer stands in for (`Inherited::stand_in_size`): the faces' outlines
// part more the larger they are drawn. Measured on sheets at 36 dpi in
// cells of 4 pixels, the standard faces stay alike up to 32 pt, and from
// 33 pt (Courier turned) and 36 pt (its oblique turned a little) short
// words part in more than one cell in 15 of those with ink.
constexpr double kStandInSizeLimit = 28;

// How much a page of this box is scaled on the paper it is judged for.
double judged_scale(double width, double height) {
    return std::max(std::min(kJudgedPaperShort / width, kJudgedPaperLong / height),
                    std::min(kJudgedPaperLong / width, kJudgedPaperShort / height));
}

std::optional<Rect> rect_of(Handle box) {
    if (!box.isArray() || box.getArrayNItems() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        Handle item = box.getArrayItem(i);
        if (!item.isNumber()) return std::nullopt;
        v[i] = item.getNumericValue();
        if (!(std::abs(v[i]) <= kBoxLimit)) return std::nullopt;
        v[i] = static_cast<float>(v[i]);
    }
    return Rect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

}  // namespace

struct JobPdf::State {
    // Files up to this size are read into memory at once: its xref table and
    // objects then parse without a seek for each.
    static constexpr std::uintmax_t kReadWhole = std::uintmax_t{128} << 20;

    std::vector<std::uint8_t> file_bytes;  // the file read whole, which `pdf` reads from
    std::string path;                      // the file, read from here when not whole
    std::unique_ptr<QPDF> pdf;             // the file
    std::unique_ptr<QPDF> job;             // the job's PDF
    std::vector<Handle> pages;
    bool pages_read = false;
    std::optional<bool> document_plain;
    std::unordered_map<std::uint64_t, TakenPage> judged;
    // Each judged page's image spread in its own space (`Inherited::image_spread`).
    std::unordered_map<std::uint64_t, double> image_spreads;
    // And the largest size of its text in a stand-in face (`Inherited::stand_in_size`).
    std::unordered_map<std::uint64_t, double> stand_in_sizes;
    // Set when the job's PDF goes nowhere any more: its stream data is
    // then not read.
    std::atomic<bool> quiet{false};
    std::unique_ptr<Vocabulary> vocabulary;
    std::unique_ptr<JobSheets> sheets;
    // Checks beside the judge, and each judged page's still to answer.
    std::unique_ptr<DataChecks> checks;
    std::unordered_map<std::uint64_t, std::vector<std::shared_future<bool>>> unsettled;

    bool read_pages() {
        if (pages_read) return true;
        pages = pdf->getAllPages();
        pages_read = true;
        return !pdf->anyWarnings();
    }

    // The document as a whole holds nothing that changes what a page
    // prints: no optional content, no form.
    bool plain_document() {
        if (!document_plain) {
            Handle root = pdf->getRoot();
            bool plain = !root.hasKey("/OCProperties");
            Handle form = root.getKey("/AcroForm");
            if (form.isDictionary()) {
                Handle fields = form.getKey("/Fields");
                if (!fields.isArray() || fields.getArrayNItems() > 0 || form.hasKey("/XFA")) plain = false;
            } else if (!form.isNull()) {
                plain = false;
            }
            document_plain = plain;
        }
        return *document_plain;
    }

    // A page's inherited key, from the page or the nearest node above it
    // that sets it; none when none does. `odd` when a node sets it to null
    // or the chain is not a tree.
    static std::optional<Handle> inherited(Handle page, const std::string& key, bool& odd) {
        Handle node = page;
        for (int depth = 0; depth < 256; ++depth) {
            if (!node.isDictionary()) {
                odd = true;
                return std::nullopt;
            }
            // The map holds keys set to null, which the library's own
            // lookups pass over.
            auto map = node.getDictAsMap();
            if (auto it = map.find(key); it != map.end()) {
                if (it->second.isNull()) odd = true;
                return it->second;
            }
            const auto parent = map.find("/Parent");
            if (parent == map.end()) return std::nullopt;
            node = parent->second;
        }
        odd = true;
        return std::nullopt;
    }

    bool refuses_every_page = false;

    std::optional<bool> settled(std::uint64_t index, bool wait) {
        const auto found = unsettled.find(index);
        if (found == unsettled.end()) return judged.contains(index);
        auto& later = found->second;
        while (!later.empty()) {
            auto& next = later.back();
            if (!wait && next.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
            if (!next.get()) {
                judged.erase(index);
                unsettled.erase(found);
                (void)vocabulary->refuse_page("image data that is not what its dictionary says");
                return false;
            }
            later.pop_back();
        }
        unsettled.erase(found);
        return true;
    }

    // Every object reads alike to the engine and the structure library.
    bool syntax_shared(const std::atomic<bool>& stop) {
        if (!syntax_checked) {
            syntax_checked = true;
            syntax_apart = objects_read_apart(*pdf, file_bytes, path, stop);
        }
        return !syntax_apart;
    }
    bool syntax_checked = false;
    bool syntax_apart = false;

    bool judge(std::uint64_t index, const std::atomic<bool>& stop) {
        if (!read_pages() || !plain_document() || !syntax_shared(stop)) {
            refuses_every_page = true;
            return false;
        }
        if (index >= pages.size()) return false;
        if (judged.contains(index)) return true;
        vocabulary->begin_page(stop);
        Handle page = pages[index];
        if (!page.isDictionary()) return false;
        for (auto& [key, value] : page.getDictAsMap()) {
            if (value.isNull() || key == "/OC") return false;
        }
        if (Handle type = page.getKey("/Type"); !type.isNull() && !type.isNameAndEquals("/Page")) return false;
        if (Handle unit = page.getKey("/UserUnit");
            !unit.isNull() && !(unit.isNumber() && unit.getNumericValue() == 1.0))
            return false;

        bool odd = false;
        auto media_value = inherited(page, "/MediaBox", odd);
        auto crop_value = inherited(page, "/CropBox", odd);
        auto rotate = inherited(page, "/Rotate", odd);
        auto resources_value = inherited(page, "/Resources", odd);
        if (odd || !media_value) return false;
        const auto media = rect_of(*media_value);
        if (!media || media->empty()) return false;
        // The box the engine shows: the crop box within the media box.
        Rect box = *media;
        if (crop_value) {
            const auto crop = rect_of(*crop_value);
            if (!crop) return false;
            box = Rect{std::max(crop->left, media->left), std::max(crop->bottom, media->bottom),
                       std::min(crop->right, media->right), std::min(crop->top, media->top)};
            if (box.empty()) return false;
        }
        TakenPage taken{.left = box.left, .bottom = box.bottom, .right = box.right, .top = box.top};
        if (rotate) {
            if (!rotate->isInteger() || rotate->getIntValue() % 90 != 0 ||
                std::abs(rotate->getIntValue()) > kRotateLimit)
                return false;
            taken.turn = static_cast<int>((rotate->getIntValue() / 90 % 4 + 4) % 4);
        }
        if (Handle annots = page.getKey("/Annots"); !annots.isNull()) {
            // Links and pop-ups without looks put nothing on paper; any
            // other annotation, or a look, does, as the engine draws it:
            // bitmaps draw them.
            if (!annots.isArray()) return false;
            for (Handle annot : annots.aitems()) {
                if (!annot.isDictionary() || !(annot.getKey("/Subtype").isNameAndEquals("/Link") ||
                                               annot.getKey("/Subtype").isNameAndEquals("/Popup")))
                    return false;
                if (annot.hasKey("/AP")) return false;
            }
        }
        Handle resources = resources_value ? *resources_value : Handle::newNull();
        std::vector<Handle> contents;
        if (page.hasKey("/Contents")) {
            Handle c = page.getKey("/Contents");
            if (c.isStream()) {
                contents.push_back(c);
            } else if (c.isArray()) {
                for (Handle part : c.aitems()) {
                    if (!part.isIndirect() || !part.isStream()) return false;
                    contents.push_back(part);
                }
            } else {
                return false;
            }
        }
        auto content = vocabulary->content(contents, resources);
        if (!content) return false;
        taken.content = std::move(content->data);
        taken.resources = content->resources;
        if (page.hasKey("/Group")) {
            auto group = vocabulary->group(page.getKey("/Group"));
            if (!group) return false;
            taken.group = *group;
        }
        if (!vocabulary->fonts_hold() || !vocabulary->reach_holds()) return false;
        const double scale = judged_scale(box.right - box.left, box.top - box.bottom);
        if (content->inherits.image_spread * scale * scale > kImageSpreadLimit)
            return vocabulary->refuse_page("image samples too large on the sheet");
        if (content->inherits.stand_in_size * scale > kStandInSizeLimit)
            return vocabulary->refuse_page("unembedded text too large on the sheet");
        if (pdf->anyWarnings() || job->anyWarnings() || stop.load()) return false;
        image_spreads[index] = content->inherits.image_spread;
        stand_in_sizes[index] = content->inherits.stand_in_size;
        judged.emplace(index, std::move(taken));
        if (auto later = vocabulary->take_checks(); !later.empty()) unsettled.emplace(index, std::move(later));
        return true;
    }
};

JobPdf::JobPdf(std::unique_ptr<State> state) : s_(std::move(state)) {}
JobPdf::~JobPdf() = default;

std::unique_ptr<JobPdf> JobPdf::open(const std::string& path, const std::optional<std::string>& password,
                                     const std::atomic<bool>& stop) {
    return guarded(
        [&]() -> std::unique_ptr<JobPdf> {
            auto state = std::make_unique<State>();
            state->path = path;
            state->pdf = std::make_unique<QPDF>();
            state->pdf->setSuppressWarnings(true);
            // A file that needs mending reads as the engine mends it, or not.
            state->pdf->setAttemptRecovery(false);
            const char* key = password ? password->c_str() : nullptr;
            // The library parses much faster from memory than through its
            // file reader, but fresh memory costs its page faults: a file up
            // to a size whose read costs less than it saves is read whole.
            std::error_code ec;
            const auto size = std::filesystem::file_size(path, ec);
            if (!ec && size <= State::kReadWhole) {
                std::ifstream in(path, std::ios::binary);
                state->file_bytes.resize(static_cast<std::size_t>(size));
                if (!in.read(reinterpret_cast<char*>(state->file_bytes.data()), static_cast<std::streamsize>(size)) ||
                    in.peek() != std::char_traits<char>::eof())
                    return nullptr;
                if (stop.load()) return nullptr;
                state->pdf->processMemoryFile(path.c_str(), reinterpret_cast<const char*>(state->file_bytes.data()),
                                              state->file_bytes.size(), key);
            } else {
                state->pdf->processFile(path.c_str(), key);
            }
            if (state->pdf->anyWarnings() || stop.load()) return nullptr;
            state->job = std::make_unique<QPDF>();
            state->job->setSuppressWarnings(true);
            state->job->emptyPDF();
            state->vocabulary = std::make_unique<Vocabulary>(*state->job, state->quiet);
            state->sheets = std::make_unique<JobSheets>(*state->job, state->quiet);
            return std::unique_ptr<JobPdf>(new JobPdf(std::move(state)));
        },
        std::unique_ptr<JobPdf>());
}

std::optional<std::uint64_t> JobPdf::page_count() {
    return guarded(
        [&]() -> std::optional<std::uint64_t> {
            if (!s_->read_pages()) return std::nullopt;
            return s_->pages.size();
        },
        std::optional<std::uint64_t>());
}

bool JobPdf::judge(std::uint64_t index, const std::atomic<bool>& stop) {
    return guarded([&] { return s_->judge(index, stop); }, false);
}

void JobPdf::check_beside() {
    if (s_->checks) return;
    // A few: the comparers draw the pages on screen meanwhile.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 4, 1, 4);
    s_->checks = std::make_unique<DataChecks>(threads);
    s_->vocabulary->check_with(s_->checks.get());
}

std::optional<bool> JobPdf::settled(std::uint64_t index, bool wait) {
    return guarded([&] { return s_->settled(index, wait); }, std::optional<bool>(false));
}

bool JobPdf::refuses_every_page() const { return s_->refuses_every_page; }

std::string JobPdf::refusal() const { return s_->vocabulary ? s_->vocabulary->refusal() : std::string(); }

std::optional<ViewSize> JobPdf::view_size(std::uint64_t index) const {
    const auto found = s_->judged.find(index);
    if (found == s_->judged.end()) return std::nullopt;
    const TakenPage& p = found->second;
    const auto w = static_cast<float>(p.right - p.left);
    const auto h = static_cast<float>(p.top - p.bottom);
    return p.turn % 2 == 1 ? ViewSize{h, w} : ViewSize{w, h};
}

bool JobPdf::add_sheet(const SheetPage& sheet) {
    return guarded(
        [&] {
            const auto found = s_->judged.find(sheet.index);
            if (found == s_->judged.end()) return false;
            // Paper larger than the judge took may put its images' samples
            // or its stand-in text past the limits (the placement keeps the
            // page's proportions).
            const TakenPage& page = found->second;
            const double width = page.right - page.left, height = page.top - page.bottom;
            const double scale = std::max(sheet.width, sheet.height) / std::max(width, height);
            if (scale > judged_scale(width, height) &&
                (s_->image_spreads.at(sheet.index) * scale * scale > kImageSpreadLimit ||
                 s_->stand_in_sizes.at(sheet.index) * scale > kStandInSizeLimit))
                return false;
            return s_->sheets->add(found->second, sheet.index, sheet);
        },
        false);
}

bool JobPdf::add_image_sheet(const SheetPage& sheet, std::shared_ptr<const platform::SheetImage> image) {
    return guarded([&] { return image && s_->sheets->add_image(sheet, std::move(image)); }, false);
}

JobPdf::Written JobPdf::write(const Sink& sink, const std::atomic<bool>& stop) {
    return guarded([&] { return s_->sheets->write(sink, stop, *s_->pdf); }, Written::Failed);
}

}  // namespace print
