// Bitmap printing to raster queues: to one that takes no PDF, and to one
// whose driver takes raster and no PDF, though the scheduler takes PDF for
// it to draw as raster, the job goes as PWG raster, which the queue writes
// to a file unchanged. The raster is decoded here and each page compared
// with the same job printed to a queue that takes PDF, drawn by poppler at
// the raster's resolution.
#include <cups/cups.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/print/printer_list.h"
#include "cups_helpers.h"
#include "cupsd.h"
#include "pdf_builder.h"
#include "platform/printing.h"

namespace {

namespace fs = std::filesystem;

using cups_helpers::g_cupsd;
using cups_helpers::jobs_of;
using cups_helpers::print_cli;
using cups_helpers::wait_idle;

std::string out_file(const std::string& queue, const char* extension) {
    return g_cupsd->dir() + "/out/" + queue + extension;
}

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new cups_helpers::SchedulerEnvironment(
    {.pdf_to_cups_raster_only = true}, [](fixtures::PrivateCupsd& cupsd) {
        const auto grey = [&](const std::string& queue) {
            return cupsd.run("lpadmin -p " + queue + " -o print-color-mode-default=monochrome");
        };
        // The PDF queues at the raster queues' resolution, so that their
        // bitmaps are the same pixels, and in colour unless told (their
        // driver's default is grey).
        const auto pdf_queue = [&](const std::string& queue) {
            return cupsd.add_pdf_file_queue(queue, out_file(queue, ".pdf")) &&
                   cupsd.run("lpadmin -p " + queue + " -o Resolution=300dpi") &&
                   cupsd.run("lpadmin -p " + queue + " -o print-color-mode-default=color");
        };
        return cupsd.add_raster_queue("raster", out_file("raster", ".pwg")) &&
               cupsd.add_raster_queue("rastergrey", out_file("rastergrey", ".pwg")) && grey("rastergrey") &&
               cupsd.add_two_raster_queue("rastergreypdf", out_file("rastergreypdf", ".pwg")) &&
               grey("rastergreypdf") &&
               pdf_queue("pdffile") && pdf_queue("pdfgrey") && grey("pdfgrey");
    }));

// The states of the jobs that are not in `before`.
std::vector<int> new_job_states(const std::string& queue, const cups_helpers::JobStates& before) {
    std::vector<int> states;
    for (const auto& [id, state] : jobs_of(queue))
        if (std::none_of(before.begin(), before.end(), [id](const auto& job) { return job.first == id; }))
            states.push_back(state);
    return states;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture of `channels` bytes a pixel (1 grey, 3 RGB), rows top down.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;
    const std::uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
};

struct PwgPage {
    Picture picture;
    unsigned dpi_x = 0, dpi_y = 0;
    unsigned points_w = 0, points_h = 0;
    unsigned bits_per_color = 0, color_space = 0;
};

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// A PWG raster stream: "RaS2", then per page a 1796-byte header and its
// rows, each group of equal rows as a repeat count and one row in runs of
// repeated or literal pixels. Anything short or overlong is an error.
std::expected<std::vector<PwgPage>, std::string> read_pwg(const std::string& bytes) {
    constexpr std::size_t kHeader = 1796;
    if (!bytes.starts_with("RaS2")) return std::unexpected("no sync word");
    std::vector<PwgPage> pages;
    std::size_t at = 4;
    const auto error = [&](const std::string& what) {
        return std::unexpected(what + " on page " + std::to_string(pages.size()) + " at byte " + std::to_string(at));
    };
    while (at < bytes.size()) {
        if (bytes.size() - at < kHeader) return error("a short header");
        if (bytes.compare(at, 9, "PwgRaster") != 0) return error("no PwgRaster header");
        PwgPage page;
        page.dpi_x = big_endian(bytes, at + 276);
        page.dpi_y = big_endian(bytes, at + 280);
        page.points_w = big_endian(bytes, at + 352);
        page.points_h = big_endian(bytes, at + 356);
        const std::uint32_t width = big_endian(bytes, at + 372);
        const std::uint32_t height = big_endian(bytes, at + 376);
        page.bits_per_color = big_endian(bytes, at + 384);
        const std::uint32_t bits_per_pixel = big_endian(bytes, at + 388);
        const std::uint32_t bytes_per_line = big_endian(bytes, at + 392);
        page.color_space = big_endian(bytes, at + 400);
        at += kHeader;
        if (width == 0 || height == 0 || width > 20000 || height > 20000 || bits_per_pixel % 8 != 0 ||
            bits_per_pixel == 0 || bits_per_pixel > 32 || bytes_per_line != width * bits_per_pixel / 8)
            return error("a header out of bounds");
        const std::size_t pixel = bits_per_pixel / 8;
        Picture& p = page.picture;
        p.width = static_cast<int>(width);
        p.height = static_cast<int>(height);
        p.channels = static_cast<int>(pixel);
        p.pixels.resize(std::size_t{bytes_per_line} * height);
        std::size_t row = 0;
        while (row < height) {
            if (at >= bytes.size()) return error("rows cut short");
            const std::size_t repeat = static_cast<unsigned char>(bytes[at++]) + 1u;
            if (row + repeat > height) return error("rows past the page");
            std::uint8_t* line = p.pixels.data() + row * bytes_per_line;
            std::size_t x = 0;
            while (x < bytes_per_line) {
                if (at >= bytes.size()) return error("a row cut short");
                const unsigned control = static_cast<unsigned char>(bytes[at++]);
                if (control == 128) return error("a reserved run");
                const bool literal = control > 128;
                const std::size_t count = literal ? 257 - control : control + 1;
                const std::size_t length = literal ? count * pixel : pixel;
                if (x + count * pixel > bytes_per_line) return error("a run past the row");
                if (bytes.size() - at < length) return error("a run cut short");
                for (std::size_t i = 0; i < count; ++i)
                    std::copy_n(bytes.data() + at + (literal ? i * pixel : 0), pixel, line + x + i * pixel);
                at += length;
                x += count * pixel;
            }
            for (std::size_t r = 1; r < repeat; ++r)
                std::copy_n(line, bytes_per_line, line + r * bytes_per_line);
            row += repeat;
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

// A PGM or PPM of binary samples.
Picture read_pnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Picture p;
    int max = 0;
    in >> magic >> p.width >> p.height >> max;
    in.get();
    p.channels = magic == "P5" ? 1 : magic == "P6" ? 3 : 0;
    if (p.channels == 0 || max != 255 || p.width <= 0 || p.height <= 0) return {};
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height * p.channels);
    in.read(reinterpret_cast<char*>(p.pixels.data()), static_cast<std::streamsize>(p.pixels.size()));
    return in ? p : Picture{};
}

// Page `page` (1-based) of a PDF by poppler at 300 dpi, in grey or RGB.
Picture poppler_page(const std::string& pdf, int page, bool grey) {
    const std::string prefix = g_cupsd->dir() + "/drawn";
    const std::string picture = prefix + (grey ? ".pgm" : ".ppm");
    std::error_code ec;
    fs::remove(picture, ec);
    fixtures::command_output("pdftoppm -r 300 " + std::string(grey ? "-gray " : "") + "-f " + std::to_string(page) +
                             " -l " + std::to_string(page) + " -singlefile '" + pdf + "' '" + prefix + "'");
    return read_pnm(picture);
}

// The one image of page `page` (1-based) of a PDF as stored, by poppler's
// pdfimages; grey when all its pixels are.
Picture image_of(const std::string& pdf, int page) {
    const std::string dir = g_cupsd->dir() + "/images";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    fixtures::command_output("pdfimages -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
                             "' '" + dir + "/image'");
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir, ec)) files.push_back(entry.path());
    if (files.size() != 1) return {};
    Picture p = read_pnm(files[0].string());
    if (p.channels != 3) return p;
    Picture grey{.width = p.width, .height = p.height, .channels = 1, .pixels = {}};
    for (std::size_t i = 0; i < p.pixels.size(); i += 3) {
        if (p.pixels[i] != p.pixels[i + 1] || p.pixels[i] != p.pixels[i + 2]) return p;
        grey.pixels.push_back(p.pixels[i]);
    }
    return grey;
}

bool inked(const std::uint8_t* px, int channels) {
    return std::any_of(px, px + channels, [](std::uint8_t v) { return v < 200; });
}

// Pixels with ink (a channel darker than 200).
long ink_of(const Picture& p) {
    long ink = 0;
    for (std::size_t i = 0; i < p.pixels.size(); i += p.channels) ink += inked(p.pixels.data() + i, p.channels);
    return ink;
}

// Pixels that differ in any channel, of two pictures of one size.
long pixels_apart(const Picture& a, const Picture& b) {
    long apart = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += a.channels)
        apart += !std::equal(a.pixels.begin() + i, a.pixels.begin() + i + a.channels, b.pixels.begin() + i);
    return apart;
}

// Sums of each channel over every rectangle from the origin, for a cell's
// sum at any place in four look-ups.
class Sums {
public:
    explicit Sums(const Picture& p) : width_(p.width + 1), channels_(p.channels) {
        sums_.assign(static_cast<std::size_t>(width_) * (p.height + 1) * channels_, 0);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int c = 0; c < channels_; ++c)
                    at(x + 1, y + 1, c) = p.at(x, y)[c] + at(x, y + 1, c) + at(x + 1, y, c) - at(x, y, c);
    }
    std::int64_t cell(int x, int y, int size, int c) const {
        return at(x + size, y + size, c) - at(x, y + size, c) - at(x + size, y, c) + at(x, y, c);
    }

private:
    std::int64_t& at(int x, int y, int c) {
        return sums_[(static_cast<std::size_t>(y) * width_ + x) * channels_ + c];
    }
    std::int64_t at(int x, int y, int c) const {
        return sums_[(static_cast<std::size_t>(y) * width_ + x) * channels_ + c];
    }
    int width_;
    int channels_;
    std::vector<std::int64_t> sums_;
};

// Cells of 8 × 8 pixels of `a` whose mean differs by more than `tolerance`
// in a channel from that of `b`'s cell there and at every place a pixel
// off, and cells with ink in `a`: marks and colours apart, not an edge that
// two renderers round to neighbouring pixels or shade each their own way.
std::pair<long, long> cells_apart_and_ink(const Picture& a, const Picture& b, int tolerance) {
    constexpr int kCell = 8;
    constexpr int kArea = kCell * kCell;
    const int width = std::min(a.width, b.width), height = std::min(a.height, b.height);
    const Sums sa(a), sb(b);
    long apart = 0, ink = 0;
    for (int y = 1; y + kCell + 1 <= height; y += kCell)
        for (int x = 1; x + kCell + 1 <= width; x += kCell) {
            bool has_ink = false, matched = false;
            for (int c = 0; c < a.channels; ++c) has_ink = has_ink || sa.cell(x, y, kCell, c) < kArea * 200;
            for (int dy = -1; dy <= 1 && !matched; ++dy)
                for (int dx = -1; dx <= 1 && !matched; ++dx) {
                    matched = true;
                    for (int c = 0; c < a.channels; ++c)
                        matched = matched && std::abs(sa.cell(x, y, kCell, c) - sb.cell(x + dx, y + dy, kCell, c)) <=
                                                 kArea * tolerance;
                }
            apart += !matched;
            ink += has_ink;
        }
    return {apart, ink};
}

// Four pages: A4 with colour fills and text, the same turned a quarter by
// its /Rotate, a small wide page that is scaled up onto the paper with
// white above and below, and an image of a gradient with a little noise,
// whose rows the raster's runs barely shorten (a raster of many 64 KiB writes).
std::string write_pages() {
    const std::vector<fixtures::RectSpec> fills = {
        {.left = 60, .bottom = 560, .right = 260, .top = 700, .rgb = 0xE01010},
        {.left = 300, .bottom = 560, .right = 520, .top = 700, .rgb = 0x10B020},
        {.left = 60, .bottom = 300, .right = 260, .top = 500, .rgb = 0x1030E0},
        {.left = 300, .bottom = 300, .right = 520, .top = 500, .rgb = 0xF0D000},
        {.left = 60, .bottom = 80, .right = 200, .top = 240, .rgb = 0x808080},
    };
    const std::vector<fixtures::PageSpec> layout = {
        {.width = 595, .height = 842, .lines = {"Raster page one", "Colour and grey"}, .rects = fills},
        {.width = 595, .height = 842, .lines = {"Raster page two, turned"}, .rects = fills},
        {.width = 300,
         .height = 200,
         .lines = {"Small wide page"},
         .rects = {{.left = 20, .bottom = 20, .right = 140, .top = 120, .rgb = 0xC02090},
                   {.left = 160, .bottom = 20, .right = 280, .top = 120, .rgb = 0x20A0C0}}},
    };
    constexpr int kSide = 400;
    std::string samples;
    std::mt19937 random(11);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            for (const int base : {x * 255 / kSide, y * 255 / kSide, 128}) {
                const int noisy = base + static_cast<int>(random() % 25) - 12;
                samples.push_back(static_cast<char>(std::clamp(noisy, 0, 255)));
            }
    const std::string image = fixtures::assemble_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /XObject << /I 5 0 R >> >> >>",
        fixtures::stream_object("", "q 450 0 0 450 72 300 cm /I Do Q"),
        fixtures::stream_object("/Type /XObject /Subtype /Image /Width " + std::to_string(kSide) + " /Height " +
                                    std::to_string(kSide) + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                samples),
    });
    const std::string plain = g_cupsd->dir() + "/raster-plain.pdf";
    const std::string picture = g_cupsd->dir() + "/raster-image.pdf";
    const std::string joined = g_cupsd->dir() + "/raster-joined.pdf";
    const std::string path = g_cupsd->dir() + "/raster-pages.pdf";
    if (!fixtures::write_pdf(plain, layout) || !fixtures::write_bytes(picture, image)) return {};
    fixtures::command_output("qpdf --empty --pages '" + plain + "' '" + picture + "' -- '" + joined + "'");
    fixtures::command_output("qpdf '" + joined + "' --rotate=+90:2 '" + path + "'");
    return fs::exists(path) ? path : std::string();
}

// `pages` printed to `queue`; true when print_cli said so and the queue
// has gone idle.
bool printed(const std::string& args, const std::string& queue, int pages) {
    std::error_code ec;
    fs::remove(out_file(queue, queue.starts_with("raster") ? ".pwg" : ".pdf"), ec);
    int status = -1;
    const std::string said = print_cli(args, &status);
    std::string expected;
    for (int i = 1; i <= pages; ++i) expected += "progress " + std::to_string(i) + "/" + std::to_string(pages) + "\n";
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, expected + "success\n");
    wait_idle(queue);
    return status == 0;
}

// Each page as PWG raster, in colour and in grey: the raster's headers say
// what was printed, and its pixels are those of the same job's bitmaps to
// a queue that takes PDF, and the marks and colours of the
// pages sent unchanged to that queue, drawn by another renderer.
TEST(RasterQueue, BitmapsAsPwgRasterMatchThePdfQueues) {
    REQUIRE_CUPSD();
    const std::string doc = write_pages();
    ASSERT_FALSE(doc.empty());
    constexpr int kPages = 4;
    const std::string pages = "1,2,3,4";

    // The unchanged file, the sheets as the printer draws them.
    ASSERT_TRUE(printed(doc + " pdffile " + pages, "pdffile", kPages));
    const std::string direct = g_cupsd->dir() + "/direct.pdf";
    fs::rename(out_file("pdffile", ".pdf"), direct);

    // The raster queues, each beside the PDF queue of its colours; the last
    // takes PDF, which the scheduler would draw as raster for its driver.
    struct Case {
        std::string raster_queue, pdf_queue;
        bool grey, lists_pdf;
    };
    for (const auto& [raster_queue, pdf_queue, grey, lists_pdf] :
         {Case{"raster", "pdffile", false, false}, Case{"rastergrey", "pdfgrey", true, false},
          Case{"rastergreypdf", "pdfgrey", true, true}}) {
        SCOPED_TRACE(raster_queue);
        for (const auto& queue : {raster_queue, pdf_queue}) {
            auto b = platform::system_print_backend();
            auto settings = print::load_printer_settings(*b, queue, std::nullopt);
            ASSERT_TRUE(settings) << queue;
            EXPECT_EQ(settings->color, !grey) << queue;
            auto document = b->start_document(queue, settings->settings, "probe");
            ASSERT_TRUE(document) << queue;
            // Direct mode as the queue's formats say.
            EXPECT_EQ((*document)->takes_pdf(), queue == pdf_queue || lists_pdf) << queue;
            (*document)->abort();
        }
        // Where the queue takes PDF, the file counts as changed: bitmaps.
        ASSERT_TRUE(printed(doc + " " + raster_queue + " " + pages + (lists_pdf ? " --touch" : ""), raster_queue,
                            kPages));
        const std::string stream = read_all(out_file(raster_queue, ".pwg"));
        EXPECT_GT(stream.size(), std::size_t{4} << 16) << "a raster of a few 64 KiB writes";
        const auto raster = read_pwg(stream);
        ASSERT_TRUE(raster) << raster.error();
        ASSERT_EQ(raster->size(), std::size_t{kPages});
        ASSERT_TRUE(printed(doc + " " + pdf_queue + " " + pages + " --touch", pdf_queue, kPages));
        const std::string bitmaps = out_file(pdf_queue, ".pdf");

        for (int i = 0; i < kPages; ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const PwgPage& page = (*raster)[i];
            EXPECT_EQ(page.dpi_x, 300u);
            EXPECT_EQ(page.dpi_y, 300u);
            // A4's points and pixels, as CUPS rounds them down.
            EXPECT_EQ(page.points_w, 595u);
            EXPECT_EQ(page.points_h, 841u);
            EXPECT_EQ(page.bits_per_color, 8u);
            EXPECT_EQ(page.color_space, grey ? 18u : 19u);  // sGray, sRGB
            ASSERT_EQ(page.picture.channels, grey ? 1 : 3);
            EXPECT_EQ(page.picture.width, 2480);
            EXPECT_EQ(page.picture.height, 3507);

            EXPECT_GT(ink_of(page.picture), 100'000);
            // The other queue's sheet is the same raster as an image.
            const Picture same = image_of(bitmaps, i + 1);
            ASSERT_EQ(same.channels, page.picture.channels);
            ASSERT_EQ(same.width, page.picture.width);
            ASSERT_EQ(same.height, page.picture.height);
            EXPECT_EQ(pixels_apart(page.picture, same), 0);

            const Picture drawn = poppler_page(direct, i + 1, grey);
            ASSERT_FALSE(drawn.pixels.empty());
            const auto [apart, ink_cells] = cells_apart_and_ink(page.picture, drawn, 24);
            EXPECT_LE(apart, ink_cells / 100) << "cells apart, of " << ink_cells << " with ink";
        }
    }
}

// A raster job stopped while its bands go out, by the document itself and
// by the job's cancel flag, leaves the scheduler no job of it but a
// cancelled one.
TEST(RasterQueue, ACancelDuringTheBandsLeavesOnlyACancelledJob) {
    REQUIRE_CUPSD();
    const std::string queue = "raster";
    const std::string out = out_file(queue, ".pwg");
    std::error_code ec;
    fs::remove(out, ec);
    {
        SCOPED_TRACE("aborted after some bands");
        auto b = platform::system_print_backend();
        auto settings = print::load_printer_settings(*b, queue, std::nullopt);
        ASSERT_TRUE(settings);
        const auto before = jobs_of(queue);
        auto started = b->start_document(queue, settings->settings, "bands.pdf");
        ASSERT_TRUE(started);
        auto document = std::move(*started);
        ASSERT_FALSE(document->takes_pdf());
        const platform::PrinterMetrics& m = document->metrics();
        // Noise, which the raster's runs cannot shorten: many 64 KiB writes go
        // to the scheduler before the stop.
        constexpr std::int32_t kRows = 128;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(m.printable_width) * kRows * 4);
        std::mt19937 random(7);
        for (auto& v : pixels) v = static_cast<std::uint8_t>(random());
        ASSERT_TRUE(document->start_page());
        for (std::int32_t row = 0; row < 8 * kRows; row += kRows) {
            const platform::RasterBand band{.pixels = pixels.data(),
                                            .stride = m.printable_width * 4,
                                            .width = m.printable_width,
                                            .rows = kRows,
                                            .first_row = row,
                                            .image_height = m.printable_height,
                                            .dest_width = m.printable_width,
                                            .dest_height = m.printable_height,
                                            .dest_top = row,
                                            .dest_bottom = row + kRows};
            ASSERT_TRUE(document->send_band(band)) << "row " << row;
        }
        EXPECT_TRUE(document->still_wanted());
        document->abort();
        wait_idle(queue);
        EXPECT_EQ(new_job_states(queue, before), std::vector<int>{IPP_JSTATE_CANCELED});
        EXPECT_FALSE(fs::exists(out));
    }
    {
        SCOPED_TRACE("cancelled by the job's flag");
        std::vector<fixtures::PageSpec> layout(
            12, {.width = 595, .height = 842, .lines = {"A page of a cancelled job"},
                 .rects = {{.left = 60, .bottom = 300, .right = 520, .top = 700, .rgb = 0x3060C0}}});
        const std::string doc = g_cupsd->dir() + "/cancelled.pdf";
        ASSERT_TRUE(fixtures::write_pdf(doc, layout));
        const auto before = jobs_of(queue);
        int status = -1;
        const std::string said =
            print_cli(doc + " " + queue + " 1,2,3,4,5,6,7,8,9,10,11,12 --cancel-after 1", &status);
        EXPECT_EQ(status, 0) << said;
        EXPECT_TRUE(said.starts_with("progress 1/12\n")) << said;
        EXPECT_TRUE(said.ends_with("cancelled\n")) << said;
        EXPECT_EQ(said.find("progress 12/12"), std::string::npos) << said;
        wait_idle(queue);
        EXPECT_EQ(new_job_states(queue, before), std::vector<int>{IPP_JSTATE_CANCELED});
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
