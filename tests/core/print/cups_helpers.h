#pragma once
// What the tests against a private CUPS scheduler share: the one scheduler
// of the test program, started once with its queues, the waits on it, and
// the printed sheets as poppler, mupdf and ghostscript draw them.
#include <cups/cups.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cupsd.h"

namespace cups_helpers {

// Null when the scheduler or its queues did not come up; then why.
inline fixtures::PrivateCupsd* g_cupsd = nullptr;
inline std::string g_skip_reason;

// Starts the scheduler before the first test and stops it after the last.
// `queues` sets up its queues; when it fails every test fails.
class SchedulerEnvironment : public ::testing::Environment {
public:
    using Queues = std::function<bool(fixtures::PrivateCupsd&)>;
    SchedulerEnvironment(fixtures::PrivateCupsd::Options options, Queues queues)
        : options_(std::move(options)), queues_(std::move(queues)) {}

    void SetUp() override {
        auto started = fixtures::PrivateCupsd::start(options_);
        if (!started) {
            g_skip_reason = started.error();
            if (fixtures::PrivateCupsd::required())
                ADD_FAILURE() << "the private print server did not start: " << g_skip_reason;
            else
                std::fprintf(stderr, "cups tests skipped: %s\n", g_skip_reason.c_str());
            return;
        }
        cupsd_ = std::move(*started);
        // The queues may name files in the scheduler's folder.
        g_cupsd = cupsd_.get();
        if (!queues_(*cupsd_)) {
            g_skip_reason = "lpadmin could not set up the queues (see " + cupsd_->dir() + "/log)";
            ADD_FAILURE() << g_skip_reason;
            g_cupsd = nullptr;
        }
    }
    void TearDown() override {
        g_cupsd = nullptr;
        cupsd_.reset();
    }

private:
    fixtures::PrivateCupsd::Options options_;
    Queues queues_;
    std::unique_ptr<fixtures::PrivateCupsd> cupsd_;
};

inline std::string print_cli(const std::string& args, int* status = nullptr) {
    return fixtures::command_output(std::string(TARVOK_PRINT_CLI) + " " + args, status);
}

// Waits until the queue has no job left to do.
// The guard catches a job that hangs, not a slow machine: a 600 dpi bitmap
// job beside a busy build can take minutes.
inline void wait_idle(const std::string& queue) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10min;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fixtures::command_output("lpstat -o " + queue).empty()) return;
        std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "queue " << queue << " still busy";
}

// The jobs of a queue at the scheduler, ended or not, by id, with their states.
using JobStates = std::vector<std::pair<int, ipp_jstate_t>>;
inline JobStates jobs_of(const std::string& queue) {
    JobStates states;
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i) states.emplace_back(jobs[i].id, jobs[i].state);
    cupsFreeJobs(count, jobs);
    return states;
}


// --- The printed sheets, as the renderers a print server may use draw them.

enum class Renderer { Poppler, Mupdf, Ghostscript };
inline constexpr Renderer kRenderers[] = {Renderer::Poppler, Renderer::Mupdf, Renderer::Ghostscript};

inline const char* name_of(Renderer r) {
    switch (r) {
        case Renderer::Poppler: return "poppler";
        case Renderer::Mupdf: return "mupdf";
        case Renderer::Ghostscript: return "ghostscript";
    }
    return "?";
}

// A drawn page: width, height and RGB bytes; empty when the renderer drew
// nothing.
struct Sheet {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// A binary PPM; ghostscript writes a comment into its header.
inline Sheet read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const auto field = [&]() -> std::string {
        std::string word;
        while (in >> word && word.starts_with('#')) in.ignore(1 << 20, '\n');
        return word;
    };
    const std::string magic = field();
    Sheet s;
    int max = 0;
    try {
        s.width = std::stoi(field());
        s.height = std::stoi(field());
        max = std::stoi(field());
    } catch (const std::exception&) {
        return {};
    }
    in.get();
    if (magic != "P6" || max != 255 || s.width <= 0 || s.height <= 0) return {};
    s.rgb.resize(std::size_t(s.width) * s.height * 3);
    in.read(reinterpret_cast<char*>(s.rgb.data()), static_cast<std::streamsize>(s.rgb.size()));
    return in ? s : Sheet{};
}

// Averages each 4 x 4 block of pixels into one.
inline Sheet quarter(const Sheet& big) {
    Sheet s;
    s.width = big.width / 4;
    s.height = big.height / 4;
    s.rgb.resize(std::size_t(s.width) * s.height * 3);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int d = 0; d < 16; ++d)
                    sum += big.rgb[((std::size_t(y) * 4 + d / 4) * big.width + x * 4 + d % 4) * 3 + c];
                s.rgb[(std::size_t(y) * s.width + x) * 3 + c] = static_cast<std::uint8_t>((sum + 8) / 16);
            }
    return s;
}

// The first page of a printed file at 36 dpi, as fed: without the turn the
// queue's filters give a page to make its text read upright. Drawn at 144
// dpi and averaged: at 36 dpi itself ghostscript grid-fits small TrueType
// text out of shape and samples a bitmap sheet's pixels, which no paper
// shows. Scratch files go into the scheduler's folder.
inline Sheet sheet_of(const std::filesystem::path& file, Renderer renderer) {
    const std::string fed = g_cupsd->dir() + "/fed.pdf";
    fixtures::command_output("qpdf '" + file.string() + "' --rotate=0 '" + fed + "'");
    const std::string prefix = g_cupsd->dir() + "/sheet";
    const std::string picture = prefix + ".ppm";
    // A renderer that fails must not leave the last sheet to be read.
    std::error_code ec;
    std::filesystem::remove(picture, ec);
    switch (renderer) {
        case Renderer::Poppler:
            fixtures::command_output("pdftoppm -r 144 -f 1 -l 1 -singlefile '" + fed + "' '" + prefix + "'");
            break;
        case Renderer::Mupdf:
            fixtures::command_output("mutool draw -q -r 144 -F ppm -o '" + picture + "' '" + fed + "' 1");
            break;
        case Renderer::Ghostscript:
            // Anti-aliased, as the other two draw.
            fixtures::command_output(
                "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -r144"
                " -dFirstPage=1 -dLastPage=1 -o '" + picture + "' '" + fed + "'");
            break;
    }
    const Sheet big = read_ppm(picture);
    return big.rgb.empty() ? big : quarter(big);
}

// A printed file's sheet by each renderer, in the order of kRenderers.
using Sheets = std::array<Sheet, std::size(kRenderers)>;
inline Sheets sheets_of(const std::filesystem::path& file) {
    Sheets sheets;
    for (std::size_t i = 0; i < sheets.size(); ++i) sheets[i] = sheet_of(file, kRenderers[i]);
    return sheets;
}

// Cells of 4 x 4 pixels whose mean colour differs clearly, and cells with
// ink on `b`, over the area both sheets cover.
inline std::pair<int, int> apart_and_ink(const Sheet& a, const Sheet& b) {
    constexpr int kCell = 4;
    constexpr int kArea = kCell * kCell;
    const int width = std::min(a.width, b.width), height = std::min(a.height, b.height);
    int apart = 0, ink = 0;
    for (int y = 0; y + kCell <= height; y += kCell)
        for (int x = 0; x + kCell <= width; x += kCell) {
            bool differs = false, inked = false;
            for (int c = 0; c < 3; ++c) {
                int sa = 0, sb = 0;
                for (int d = 0; d < kArea; ++d) {
                    const std::size_t row = y + d / kCell, column = x + d % kCell;
                    sa += a.rgb[(row * a.width + column) * 3 + c];
                    sb += b.rgb[(row * b.width + column) * 3 + c];
                }
                differs = differs || std::abs(sa - sb) > kArea * 64;
                inked = inked || sb < kArea * 200;
            }
            apart += differs;
            ink += inked;
        }
    return {apart, ink};
}

// One sheet of each mode under one renderer: the same size, more than
// `min_ink` cells of ink (none at all when `blank`), and at most one cell in
// `per_ink` apart (none when it is 0).
inline void expect_sheet_alike(const Sheet& direct, const Sheet& bitmaps, int min_ink, int per_ink,
                               bool blank = false) {
    if (direct.rgb.empty() || bitmaps.rgb.empty()) {
        ADD_FAILURE() << "no sheet drawn of the " << (direct.rgb.empty() ? "direct" : "bitmap") << " job";
        return;
    }
    EXPECT_LE(std::abs(direct.width - bitmaps.width), 1);
    EXPECT_LE(std::abs(direct.height - bitmaps.height), 1);
    const auto [apart, ink] = apart_and_ink(direct, bitmaps);
    if (blank) {
        EXPECT_EQ(ink, 0);
    } else {
        EXPECT_GT(ink, min_ink);
    }
    EXPECT_LE(apart, per_ink == 0 ? 0 : ink / per_ink) << "cells apart, of " << ink << " with ink";
}

// The two modes' sheets (direct, then bitmaps) under each renderer, each
// pair as `expect_sheet_alike` wants it.
inline void expect_alike(const Sheets (&sheets)[2], int min_ink, int per_ink) {
    for (std::size_t i = 0; i < std::size(kRenderers); ++i) {
        SCOPED_TRACE(name_of(kRenderers[i]));
        expect_sheet_alike(sheets[0][i], sheets[1][i], min_ink, per_ink);
    }
}

// Whether the first page of a printed file is only the engine's images, as
// bitmap mode sends a page: no text, nothing drawn but images (and clips),
// each image at the queue's `dpi`. Anything else is the page's own content,
// as direct mode sends it.
inline bool only_bitmaps(const std::filesystem::path& file, int dpi) {
    const std::string path = "'" + file.string() + "'";
    std::istringstream fonts(fixtures::command_output("pdffonts -f 1 -l 1 " + path));
    int lines = 0;
    for (std::string line; std::getline(fonts, line);) ++lines;
    if (lines > 2) return false;
    // mupdf's trace names each drawing call.
    static const std::set<std::string> kImageCalls = {"document", "page",   "set_default_colorspaces", "clip_path",
                                                      "pop_clip", "moveto", "lineto", "curveto", "closepath",
                                                      "fill_image"};
    std::istringstream trace(fixtures::command_output("mutool trace " + path + " 1"));
    int images = 0;
    for (std::string line; std::getline(trace, line);) {
        const auto open = line.find('<');
        if (open == std::string::npos || line.compare(open, 2, "</") == 0) continue;
        const auto end = line.find_first_of(" />", open + 1);
        const std::string call = line.substr(open + 1, end - open - 1);
        if (!kImageCalls.contains(call)) return false;
        images += call == "fill_image";
    }
    if (images == 0) return false;
    std::istringstream list(fixtures::command_output("pdfimages -f 1 -l 1 -list " + path));
    std::string line;
    std::getline(list, line);
    std::getline(list, line);
    for (; std::getline(list, line);) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        if (w.size() < 13 || w[12] != std::to_string(dpi)) return false;
    }
    return true;
}

// `path`'s page `page` (1-based) printed to `queue`, a file queue of a
// printer that takes PDF, writing `out`, as the unchanged file and as
// bitmaps; each job's output drawn by every renderer. `each` sees each
// output first, with whether it was the bitmap job.
inline void print_both_modes(const std::string& path, int page, const std::string& queue,
                             const std::filesystem::path& out, Sheets (&sheets)[2],
                             const std::function<void(const std::filesystem::path&, bool)>& each = {}) {
    for (const bool bitmap : {false, true}) {
        SCOPED_TRACE(bitmap ? "bitmaps" : "unchanged file");
        std::error_code ec;
        std::filesystem::remove(out, ec);
        int status = -1;
        const std::string said =
            print_cli(path + " " + queue + " " + std::to_string(page) + (bitmap ? " --touch" : ""), &status);
        EXPECT_EQ(status, 0) << said;
        EXPECT_TRUE(said.ends_with("success\n")) << said;
        wait_idle(queue);
        ASSERT_TRUE(std::filesystem::exists(out));
        if (each) each(out, bitmap);
        sheets[bitmap] = sheets_of(out);
    }
}

}  // namespace cups_helpers

// A test that needs the scheduler: fails without it where it is required,
// else is skipped.
#define REQUIRE_CUPSD()                                                                              \
    do {                                                                                             \
        if (cups_helpers::g_cupsd) break;                                                            \
        if (fixtures::PrivateCupsd::required()) GTEST_FAIL() << cups_helpers::g_skip_reason;         \
        GTEST_SKIP() << cups_helpers::g_skip_reason;                                                 \
    } while (0)
