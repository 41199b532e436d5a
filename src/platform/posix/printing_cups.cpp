// Printing through CUPS: queues from the scheduler, settings as a CUPS
// option set, bitmap pages as a PWG raster stream and direct pages as PDF.
// Built into libtarvok_cups.so, which cups_loader.cpp opens on first use.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/band_pdf.h"
#include "platform/posix/cups_module.h"
#include "platform/printing.h"
#include "platform/printing_bytes.h"

namespace platform {

namespace {

// A network queue that does not answer must not hold its caller for long.
inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr double kReadTimeoutSeconds = 10;
inline constexpr float kDefaultDpi = 300;
inline constexpr double kHundredthsPerInch = 2540;

// The options that our settings carry; any other name makes a stored set unusable.
inline constexpr std::array<const char*, 8> kKnownOptions = {
    "copies", "media", "multiple-document-handling", "print-color-mode", "print-quality", "printer-resolution",
    "sides", "orientation-requested"};
// Each is read from the queue's "<name>-default" attribute.
inline constexpr std::array<const char*, 6> kDefaultedOptions = {
    "media", "print-color-mode", "print-quality", "printer-resolution", "sides", "orientation-requested"};

bool known_option(const std::string& name) {
    return std::any_of(kKnownOptions.begin(), kKnownOptions.end(), [&](const char* k) { return name == k; });
}

// An enum's number as its keyword ("4" as "landscape"), the form the
// preferences offer; any other value as it is.
std::string keyword(const char* name, const std::string& value) {
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
        return value;
    const char* text = ippEnumString(name, std::atoi(value.c_str()));
    return text && !std::isdigit(static_cast<unsigned char>(text[0])) ? text : value;
}

// "queue/instance" names an instance, as lpstat writes it.
std::string dest_name(const cups_dest_t& dest) {
    std::string name = dest.name;
    if (dest.instance) name += std::string("/") + dest.instance;
    return name;
}

// The queue's configuration time and the scheduler's clock, in seconds, as
// it answers them on `http`; none when it does not.
struct QueueTimes {
    int config = 0;
    int now = 0;
};
std::optional<QueueTimes> queue_times(http_t* http, cups_dest_t* dest) {
    const char* uri = cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
    if (!uri) return std::nullopt;
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                        resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return std::nullopt;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char* const kWanted[] = {"printer-config-change-time", "printer-up-time"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
    ipp_t* response = cupsDoRequest(http, request, resource);
    if (!response) return std::nullopt;
    ipp_attribute_t* config = ippFindAttribute(response, "printer-config-change-time", IPP_TAG_INTEGER);
    ipp_attribute_t* now = ippFindAttribute(response, "printer-up-time", IPP_TAG_INTEGER);
    std::optional<QueueTimes> times;
    if (config && now && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE)
        times = QueueTimes{.config = ippGetInteger(config, 0), .now = ippGetInteger(now, 0)};
    ippDelete(response);
    return times;
}

// A queue's capabilities are long to ask for (its whole media list): the
// last ones asked of each queue are kept, and taken again while the queue
// says its configuration has not changed since. Each is held by one
// connection at a time, so that nothing reads one while another fills its
// caches.
class KeptInfos {
public:
    static KeptInfos& instance() {
        static KeptInfos kept;
        return kept;
    }
    // The kept capabilities of `key` while `config` is still the queue's,
    // taken out; null when none are.
    cups_dinfo_t* take(const std::string& key, int config) {
        const std::scoped_lock lock(mutex_);
        const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.key == key; });
        if (found == kept_.end()) return nullptr;
        cups_dinfo_t* info = found->config == config ? std::exchange(found->info, nullptr) : nullptr;
        if (found->info) cupsFreeDestInfo(found->info);
        kept_.erase(found);
        return info;
    }
    void keep(std::string key, int config, cups_dinfo_t* info) {
        const std::scoped_lock lock(mutex_);
        std::erase_if(kept_, [&](Kept& k) {
            if (k.key != key) return false;
            cupsFreeDestInfo(k.info);
            return true;
        });
        if (kept_.size() >= kMostKept) {
            cupsFreeDestInfo(kept_.front().info);
            kept_.erase(kept_.begin());
        }
        kept_.push_back({std::move(key), config, info});
    }

private:
    static constexpr std::size_t kMostKept = 8;
    struct Kept {
        std::string key;
        int config = 0;
        cups_dinfo_t* info = nullptr;
    };
    std::mutex mutex_;
    std::vector<Kept> kept_;
};

// One printer's connection, destination and capabilities, released together.
class Connection {
public:
    static std::optional<Connection> open(const std::string& printer) {
        Connection c;
        const auto slash = printer.find('/');
        const std::string queue = printer.substr(0, slash);
        const std::string instance = slash == std::string::npos ? std::string() : printer.substr(slash + 1);
        c.dest_ = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
        if (!c.dest_) return std::nullopt;
        c.http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs,
                               nullptr);
        if (!c.http_) return std::nullopt;
        httpSetTimeout(c.http_, kReadTimeoutSeconds, nullptr, nullptr);
        // Kept only when asked a whole second after the queue last changed:
        // its time is in seconds, so a change in that same second would
        // otherwise pass unseen.
        const auto times = queue_times(c.http_, c.dest_);
        c.key_ = std::string(cupsServer()) + ":" + std::to_string(ippPort()) + "/" + printer;
        if (times) c.info_ = KeptInfos::instance().take(c.key_, times->config);
        if (!c.info_) {
            c.info_ = cupsCopyDestInfo(c.http_, c.dest_);
            if (!c.info_) return std::nullopt;
            if (times && times->now > times->config) c.config_ = times->config;
        } else {
            c.config_ = times->config;
        }
        return c;
    }

    Connection() = default;
    Connection(Connection&& o) noexcept
        : http_(std::exchange(o.http_, nullptr)),
          dest_(std::exchange(o.dest_, nullptr)),
          info_(std::exchange(o.info_, nullptr)),
          key_(std::move(o.key_)),
          config_(o.config_) {}
    Connection& operator=(Connection&&) = delete;
    ~Connection() { close(); }

    void close() {
        if (info_ && config_) {
            KeptInfos::instance().keep(key_, *config_, std::exchange(info_, nullptr));
        } else if (info_) {
            cupsFreeDestInfo(std::exchange(info_, nullptr));
        }
        if (http_) httpClose(std::exchange(http_, nullptr));
        if (dest_) cupsFreeDests(1, std::exchange(dest_, nullptr));
    }

    http_t* http() const { return http_; }
    cups_dest_t* dest() const { return dest_; }
    cups_dinfo_t* info() const { return info_; }

    bool supports(const std::string& name, const std::string& value) const {
        // The scheduler checks an enum only by its number; our sets hold keywords.
        std::string checked = value;
        if (!value.empty() && !std::isdigit(static_cast<unsigned char>(value[0]))) {
            const int number = ippEnumValue(name.c_str(), value.c_str());
            if (number > 0) checked = std::to_string(number);
        }
        return cupsCheckDestSupported(http_, dest_, info_, name.c_str(), checked.c_str()) != 0;
    }

private:
    http_t* http_ = nullptr;
    cups_dest_t* dest_ = nullptr;
    cups_dinfo_t* info_ = nullptr;
    std::string key_;
    std::optional<int> config_;  // kept under this configuration time
};

// The first word of a PPD filter line: the type its program takes.
std::string_view filter_source(const char* line) {
    std::string_view text = line ? line : "";
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    return text.substr(0, text.find_first_of(" \t"));
}

// Whether the queue's driver, by the filters of its PPD, takes raster and
// no PDF: the scheduler then lists PDF only because its own filters draw
// it as raster. False without a PPD, or one that cannot be had in time on
// the job's connection.
// The PPD interface, though deprecated, is the scheduler's only account of
// a queue's driver.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
bool driver_takes_raster_only(const Connection& c) {
    char path[1024] = "";
    time_t modtime = 0;
    const http_status_t got = cupsGetPPD3(c.http(), c.dest()->name, &modtime, path, sizeof path);
    ppd_file_t* ppd = got == HTTP_STATUS_OK ? ppdOpenFile(path) : nullptr;
    if (path[0]) ::unlink(path);
    if (!ppd) return false;
    std::vector<std::string_view> sources;
    for (ppd_attr_t* a = ppdFindAttr(ppd, "cupsFilter2", nullptr); a; a = ppdFindNextAttr(ppd, "cupsFilter2", nullptr))
        sources.push_back(filter_source(a->value));
    // The scheduler reads the older lines only where there are no newer.
    if (sources.empty())
        for (int i = 0; i < ppd->num_filters; ++i) sources.push_back(filter_source(ppd->filters[i]));
    const auto takes = [&](std::string_view type) {
        return std::find(sources.begin(), sources.end(), type) != sources.end();
    };
    const bool raster_only = (takes("image/pwg-raster") || takes("application/vnd.cups-raster")) &&
                             !takes("application/pdf") && !takes("application/vnd.cups-pdf");
    ppdClose(ppd);
    return raster_only;
}
#pragma GCC diagnostic pop

float parse_dpi(const PrintOptions& options) {
    auto it = options.find("printer-resolution");
    if (it == options.end()) return kDefaultDpi;
    // "300dpi" or "600x300dpi"; the first number is across.
    int x = 0;
    if (std::sscanf(it->second.c_str(), "%d", &x) != 1 || x < 1) return kDefaultDpi;
    return static_cast<float>(x);
}

// The paper as it is fed; a turned sheet shows it to the pages a quarter round.
struct MediaMetrics {
    cups_size_t size{};
    PrinterMetrics metrics;
    SheetTurn turn = SheetTurn::None;
};

std::optional<MediaMetrics> media_metrics(const Connection& c, const PrintOptions& options) {
    auto media = options.find("media");
    if (media == options.end()) return std::nullopt;
    MediaMetrics out;
    if (!cupsGetDestMediaByName(c.http(), c.dest(), c.info(), media->second.c_str(), CUPS_MEDIA_FLAGS_DEFAULT,
                                &out.size))
        return std::nullopt;
    const float dpi = parse_dpi(options);
    const auto px = [dpi](int hundredths) {
        return static_cast<std::int32_t>(std::lround(hundredths / kHundredthsPerInch * dpi));
    };
    // The paper's nominal size from its self-describing name (a PPD's
    // A4 of 595 points is 2 hundredths short); the margins from the queue.
    const cups_size_t& s = out.size;
    const pwg_media_t* nominal = pwgMediaForPWG(s.media);
    const int paper_w = nominal ? nominal->width : s.width;
    const int paper_l = nominal ? nominal->length : s.length;
    out.size.width = paper_w;
    out.size.length = paper_l;
    out.metrics = PrinterMetrics{.physical_width = px(paper_w),
                                 .physical_height = px(paper_l),
                                 .physical_offset_x = px(s.left),
                                 .physical_offset_y = px(s.top),
                                 .printable_width = px(paper_w - s.left - s.right),
                                 .printable_height = px(paper_l - s.top - s.bottom),
                                 .dpi_x = dpi,
                                 .dpi_y = dpi};
    const auto& m = out.metrics;
    if (m.physical_width <= 0 || m.physical_height <= 0 || m.printable_width <= 0 || m.printable_height <= 0)
        return std::nullopt;
    out.turn = sheet_turn(options);
    return out;
}

bool is_color(const PrintOptions& options) {
    auto it = options.find("print-color-mode");
    return it == options.end() || (it->second != "monochrome" && it->second != "bi-level" &&
                                   it->second != "process-monochrome" && it->second != "auto-monochrome");
}

bool write_request(http_t* http, std::span<const std::uint8_t> bytes) {
    return bytes.empty() ||
           cupsWriteRequestData(http, reinterpret_cast<const char*>(bytes.data()), bytes.size()) == HTTP_STATUS_CONTINUE;
}

// BGRA to grey with the weights the raster has always used, and to RGB.
void grey_row(const std::uint8_t* bgra, std::uint8_t* out, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i, bgra += 4)
        out[i] = static_cast<std::uint8_t>((bgra[2] * 77 + bgra[1] * 150 + bgra[0] * 29) >> 8);
}

void rgb_row(const std::uint8_t* bgra, std::uint8_t* out, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i, bgra += 4, out += 3) {
        out[0] = bgra[2];
        out[1] = bgra[1];
        out[2] = bgra[0];
    }
}

// The raster's page header for the paper at the queue's resolution.
std::optional<cups_page_header2_t> page_header(const MediaMetrics& media, bool color) {
    pwg_media_t* pwg = pwgMediaForSize(media.size.width, media.size.length);
    const int dpi = static_cast<int>(media.metrics.dpi_x);
    cups_page_header2_t header{};
    if (!pwg ||
        !cupsRasterInitPWGHeader(&header, pwg, color ? "srgb_8" : "sgray_8", dpi, dpi, "one-sided", nullptr))
        return std::nullopt;
    return header;
}

// Lays a band's rows onto the paper's rows from `next_row` on, as the
// raster has them: `white()` passes a white row, `line()` gives a white row
// to draw into and `done(line)` takes it. `columns` is scratch.
template <class White, class Line, class Done>
bool lay_band(const RasterBand& band, const PrinterMetrics& m, const cups_page_header2_t& header, int channels,
              std::vector<std::int32_t>& columns, std::int64_t& next_row, White white, Line line, Done done) {
    const std::int64_t paper_w = header.cupsWidth;
    // Where each destination column takes its pixel from, and lands on
    // the paper; the same for every row of the band.
    const std::int64_t left = std::int64_t{m.physical_offset_x} + band.x;
    const std::int32_t first = static_cast<std::int32_t>(std::clamp<std::int64_t>(-left, 0, band.dest_width));
    const std::int32_t last =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(paper_w - left, first, band.dest_width));
    columns.resize(static_cast<std::size_t>(last - first));
    for (std::int32_t px = first; px < last; ++px)
        columns[px - first] = static_cast<std::int32_t>(std::int64_t{px} * band.width / band.dest_width) * 4;
    // An image as wide as its place: each row's pixels in order.
    const bool identity = band.width == band.dest_width;
    for (std::int32_t d = band.dest_top; d < band.dest_bottom; ++d) {
        const std::int64_t paper_row = std::int64_t{m.physical_offset_y} + band.y + d;
        if (paper_row < next_row) continue;
        if (paper_row >= header.cupsHeight) break;
        for (; next_row < paper_row; ++next_row)
            if (!white()) return false;
        std::uint8_t* const row = line();
        std::int64_t src_row = std::int64_t{d} * band.image_height / band.dest_height - band.first_row;
        src_row = std::clamp<std::int64_t>(src_row, 0, band.rows - 1);
        const std::uint8_t* src = band.pixels + src_row * band.stride;
        std::uint8_t* out = row + (left + first) * channels;
        if (identity && channels == 1) {
            grey_row(src + std::ptrdiff_t{first} * 4, out, last - first);
        } else if (identity) {
            rgb_row(src + std::ptrdiff_t{first} * 4, out, last - first);
        } else if (channels == 3) {
            for (const std::int32_t at : columns) {
                out[0] = src[at + 2];
                out[1] = src[at + 1];
                out[2] = src[at];
                out += 3;
            }
        } else {
            for (const std::int32_t at : columns)
                *out++ = static_cast<std::uint8_t>((src[at + 2] * 77 + src[at + 1] * 150 + src[at] * 29) >> 8);
        }
        if (!done(row)) return false;
        ++next_row;
    }
    return true;
}

// The rows of a PWG raster page as the stream carries them: each group of
// up to 256 equal rows as a count and one row, in runs of up to 128 equal
// pixels or of up to 128 pixels each unlike the next. Ours rather than the
// library's, which compares pixel by pixel through calls: on a 600 dpi page
// that cost more than the drawing.
class PwgRows {
public:
    void start(std::size_t bytes_per_line, int pixel) {
        last_.assign(bytes_per_line, 0);
        pixel_ = pixel;
        count_ = 0;
    }

    void add(const std::uint8_t* row, std::vector<std::uint8_t>& out) {
        if (count_ > 0 && count_ < 256 && std::memcmp(row, last_.data(), last_.size()) == 0) {
            ++count_;
            return;
        }
        flush(out);
        std::memcpy(last_.data(), row, last_.size());
        count_ = 1;
    }

    void flush(std::vector<std::uint8_t>& out) {
        if (count_ == 0) return;
        out.push_back(static_cast<std::uint8_t>(count_ - 1));
        if (pixel_ == 1) {
            encode<1>(out);
        } else {
            encode<3>(out);
        }
        count_ = 0;
    }

private:
    template <std::size_t P>
    void encode(std::vector<std::uint8_t>& out) const {
        const std::uint8_t* p = last_.data();
        const std::size_t n = last_.size() / P;
        const auto same = [p](std::size_t a, std::size_t b) {
            return std::memcmp(p + a * P, p + b * P, P) == 0;
        };
        const auto put = [&](std::size_t at, std::size_t count) {
            out.insert(out.end(), p + at * P, p + (at + count) * P);
        };
        std::size_t x = 0;
        while (x < n) {
            if (x + 1 < n && same(x, x + 1)) {
                std::size_t run = 2;
                if constexpr (P == 1) {
                    // Eight at a time through the long runs of white.
                    std::uint64_t eight;
                    std::memset(&eight, p[x], sizeof eight);
                    for (std::uint64_t next; x + run + 8 <= n && run + 8 <= 128; run += 8) {
                        std::memcpy(&next, p + x + run, sizeof next);
                        if (next != eight) break;
                    }
                }
                while (x + run < n && run < 128 && same(x, x + run)) ++run;
                out.push_back(static_cast<std::uint8_t>(run - 1));
                put(x, 1);
                x += run;
            } else {
                // Up to the pixel that begins a run, or the row's end.
                std::size_t count = 1;
                while (x + count < n && count < 128 && !(x + count + 1 < n && same(x + count, x + count + 1))) ++count;
                out.push_back(static_cast<std::uint8_t>(count == 1 ? 0 : 257 - count));
                put(x, count);
                x += count;
            }
        }
    }

    std::vector<std::uint8_t> last_;
    int pixel_ = 1;
    int count_ = 0;
};

// A page's image for a sheet of a PDF of sheets: the rows the bitmap PDF
// would carry for that sheet, compressed as they come.
class CupsSheetImage final : public SheetImageMaker {
public:
    CupsSheetImage(const PrinterMetrics& metrics, const cups_page_header2_t& header, bool color)
        : metrics_(metrics), header_(header), channels_(color ? 3 : 1) {
        ready_ = ::deflateInit(&z_, 1) == Z_OK;
        line_.assign(header_.cupsBytesPerLine, 0xff);
        white_.assign(header_.cupsBytesPerLine, 0xff);
    }
    ~CupsSheetImage() override {
        if (ready_) ::deflateEnd(&z_);
    }
    CupsSheetImage(const CupsSheetImage&) = delete;
    CupsSheetImage& operator=(const CupsSheetImage&) = delete;

    bool add_band(const RasterBand& band) override {
        return ready_ && lay_band(
                             band, metrics_, header_, channels_, columns_, next_row_,
                             [&] { return put(white_.data(), Z_NO_FLUSH); },
                             [&] {
                                 std::fill(line_.begin(), line_.end(), 0xff);
                                 return line_.data();
                             },
                             [&](const std::uint8_t* row) { return put(row, Z_NO_FLUSH); });
    }

    std::size_t size() const override { return out_.size(); }

    std::optional<SheetImage> finish() override {
        if (!ready_) return std::nullopt;
        for (; next_row_ < header_.cupsHeight; ++next_row_)
            if (!put(white_.data(), Z_NO_FLUSH)) return std::nullopt;
        if (!deflate_out(nullptr, 0, Z_FINISH)) return std::nullopt;
        return SheetImage{.width = static_cast<std::int32_t>(header_.cupsWidth),
                          .height = static_cast<std::int32_t>(header_.cupsHeight),
                          .channels = channels_,
                          .dest_width = header_.cupsPageSize[0],
                          .dest_height = header_.cupsPageSize[1],
                          .flate = std::move(out_)};
    }

private:
    bool put(const std::uint8_t* row, int flush) { return deflate_out(row, header_.cupsBytesPerLine, flush); }

    bool deflate_out(const std::uint8_t* in, std::size_t length, int flush) {
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = static_cast<uInt>(length);
        for (;;) {
            const std::size_t at = out_.size();
            out_.resize(at + kOutStep);
            z_.next_out = out_.data() + at;
            z_.avail_out = static_cast<uInt>(kOutStep);
            const int result = ::deflate(&z_, flush);
            out_.resize(out_.size() - z_.avail_out);
            if (result == Z_STREAM_ERROR) return false;
            if (flush == Z_FINISH ? result == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0) return true;
        }
    }

    static constexpr std::size_t kOutStep = 1 << 16;
    PrinterMetrics metrics_;
    cups_page_header2_t header_;
    int channels_;
    bool ready_ = false;
    z_stream z_{};
    std::vector<std::uint8_t> line_, white_, out_;
    std::vector<std::int32_t> columns_;
    std::int64_t next_row_ = 0;
};

class CupsDocument final : public PrintDocument {
    // libcups hands the raster over a line at a time: gathered into pieces
    // of at least BandPdf::kPiece, each one write to the scheduler.
    static ssize_t write_raster(void* context, unsigned char* data, size_t size) {
        auto& self = *static_cast<CupsDocument*>(context);
        self.raster_out_.insert(self.raster_out_.end(), data, data + size);
        if (self.raster_out_.size() >= BandPdf::kPiece && !self.flush_raster()) return -1;
        return static_cast<ssize_t>(size);
    }

public:
    CupsDocument(Connection connection, int job_id, std::string title, MediaMetrics media, bool color)
        : c_(std::move(connection)), job_id_(job_id), title_(std::move(title)), media_(media), color_(color) {
        takes_pdf_ = c_.supports("document-format", CUPS_FORMAT_PDF);
    }
    ~CupsDocument() override {
        if (!ended_) abort();
    }

    const PrinterMetrics& metrics() const override { return media_.metrics; }
    // Landscape lays the pages a quarter counter-clockwise across the fed
    // paper, reverse landscape a quarter clockwise.
    std::uint8_t page_turn() const override {
        switch (media_.turn) {
            case SheetTurn::Landscape: return 3;
            case SheetTurn::ReverseLandscape: return 1;
            case SheetTurn::None: break;
        }
        return 0;
    }
    bool takes_pdf() const override { return takes_pdf_; }

    bool start_page() override {
        if (!pdf_ && !raster_) {
            if (bitmaps_as_pdf()) {
                if (!start_stream(CUPS_FORMAT_PDF)) return false;
                pdf_ = std::make_unique<BandPdf>(
                    [http = c_.http()](std::span<const std::uint8_t> bytes) { return write_request(http, bytes); },
                    color_);
            } else {
                if (!start_stream("image/pwg-raster")) return false;
                raster_ = cupsRasterOpenIO(write_raster, this, CUPS_RASTER_WRITE_PWG);
                if (!raster_) return false;
            }
        }
        const auto header = page_header(media_, color_);
        if (!header) return false;
        header_ = *header;
        if (pdf_) {
            const float w = header_.cupsPageSize[0], h = header_.cupsPageSize[1];
            if (!pdf_->begin_page(w, h) ||
                !pdf_->begin_image({.width = static_cast<std::int32_t>(header_.cupsWidth),
                                    .height = static_cast<std::int32_t>(header_.cupsHeight),
                                    .dest_width = w,
                                    .dest_height = h}))
                return false;
        } else if (!cupsRasterWriteHeader2(raster_, &header_)) {
            return false;
        }
        channels_ = color_ ? 3 : 1;
        pwg_rows_.start(header_.cupsBytesPerLine, channels_);
        line_.assign(header_.cupsBytesPerLine, 0xff);
        white_.assign(header_.cupsBytesPerLine, 0xff);
        next_row_ = 0;
        return true;
    }

    bool send_band(const RasterBand& band) override {
        if (!lay_band(
                band, media_.metrics, header_, channels_, columns_, next_row_, [&] { return put_row(white_.data()); },
                [&] { return white_line(); }, [&](const std::uint8_t* line) { return line_done(line); }))
            return false;
        if (pdf_) return flush_rows();
        return true;
    }

    bool end_page() override {
        if (!white_rows_until(header_.cupsHeight)) return false;
        if (!pdf_) {
            pwg_rows_.flush(raster_out_);
            return true;
        }
        return flush_rows() && pdf_->end_page();
    }

    bool send_pdf(std::span<const std::uint8_t> part) override {
        if (!streaming_ && !start_stream(CUPS_FORMAT_PDF)) return false;
        return part.empty() || cupsWriteRequestData(c_.http(), reinterpret_cast<const char*>(part.data()),
                                                    part.size()) == HTTP_STATUS_CONTINUE;
    }

    std::unique_ptr<SheetImageMaker> sheet_image() override {
        const auto header = takes_pdf_ ? page_header(media_, color_) : std::nullopt;
        if (!header) return nullptr;
        return std::make_unique<CupsSheetImage>(media_.metrics, *header, color_);
    }

    bool still_wanted() override {
        // Asked on the thread's own connection: ours carries the document.
        // The scheduler takes the rest of a document it has dropped without
        // a word, so only the job's state tells.
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d",
                         job_id_);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        const ipp_status_t status = cupsLastError();
        int state = IPP_JSTATE_PROCESSING;
        if (response) {
            if (ipp_attribute_t* attr = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
                state = ippGetInteger(attr, 0);
            ippDelete(response);
        }
        // A scheduler that cannot be asked has not dropped the job for it.
        if (status == IPP_STATUS_ERROR_NOT_FOUND || status == IPP_STATUS_ERROR_GONE) return false;
        return state < IPP_JSTATE_CANCELED;
    }

    bool end() override {
        ended_ = true;
        if (pdf_) {
            const bool written = pdf_->finish();
            pdf_.reset();
            if (!written) return false;
        }
        if (raster_) {
            cupsRasterClose(std::exchange(raster_, nullptr));
            if (!flush_raster()) return false;
        }
        if (!streaming_) {
            // No page at all: the job is closed without a document.
            return cupsCloseDestJob(c_.http(), c_.dest(), c_.info(), job_id_) == IPP_STATUS_OK;
        }
        return cupsFinishDestDocument(c_.http(), c_.dest(), c_.info()) == IPP_STATUS_OK;
    }

    void abort() override {
        ended_ = true;
        // What the writer has not sent is dropped; it stops within a piece.
        if (pdf_) pdf_->stop();
        pdf_.reset();
        if (raster_) cupsRasterClose(std::exchange(raster_, nullptr));
        raster_out_.clear();
        // Our connection may be in the middle of a document: cancel on the
        // thread's own connection, then drop ours with the upload. A failed
        // cancel leaves nothing for us to do.
        (void)cupsCancelDestJob(CUPS_HTTP_DEFAULT, c_.dest(), job_id_);
        c_.close();
    }

private:
    // To a queue that takes PDF, bitmaps go as a PDF of our own, each sheet
    // the raster's own pixels as one image over the raster's page size, as
    // the scheduler's raster-to-PDF filter would make it: so the paper shows
    // the same marks, and the scheduler converts nothing. But where it takes
    // PDF only to draw it again as raster for the driver, they go as the PWG
    // raster it would make.
    bool bitmaps_as_pdf() const {
        return takes_pdf_ && !(c_.supports("document-format", "image/pwg-raster") && driver_takes_raster_only(c_));
    }

    bool start_stream(const char* format) {
        if (streaming_) return false;
        if (cupsStartDestDocument(c_.http(), c_.dest(), c_.info(), job_id_, title_.c_str(), format, 0, nullptr, 1) !=
            HTTP_STATUS_CONTINUE)
            return false;
        streaming_ = true;
        return true;
    }

    bool flush_raster() {
        const bool sent = write_request(c_.http(), raster_out_);
        raster_out_.clear();
        return sent;
    }

    // The next row of the paper, white, to be drawn into and then given to
    // line_done: the sheet's image takes it in place.
    std::uint8_t* white_line() {
        if (!pdf_) {
            std::fill(line_.begin(), line_.end(), 0xff);
            return line_.data();
        }
        const std::size_t at = rows_.size();
        rows_.resize(at + header_.cupsBytesPerLine, 0xff);
        return rows_.data() + at;
    }

    bool line_done(const std::uint8_t* line) {
        if (!pdf_) return raster_row(line);
        return rows_.size() < kRowsHanded || flush_rows();
    }

    // A row of the paper: to the raster, or gathered for the sheet's image.
    bool put_row(const std::uint8_t* row) {
        if (!pdf_) return raster_row(row);
        rows_.insert(rows_.end(), row, row + header_.cupsBytesPerLine);
        return rows_.size() < kRowsHanded || flush_rows();
    }

    // A row of the raster after the header that libcups wrote.
    bool raster_row(const std::uint8_t* row) {
        pwg_rows_.add(row, raster_out_);
        return raster_out_.size() < BandPdf::kPiece || flush_raster();
    }

    bool flush_rows() {
        if (rows_.empty()) return true;
        std::vector<std::uint8_t> rows;
        rows.reserve(kRowsHanded + header_.cupsBytesPerLine);
        std::swap(rows, rows_);
        return pdf_->add_rows(std::move(rows));
    }

    bool white_rows_until(std::int64_t row) {
        for (; next_row_ < row; ++next_row_)
            if (!put_row(white_.data())) return false;
        return true;
    }

    Connection c_;
    int job_id_;
    std::string title_;
    MediaMetrics media_;
    bool color_;
    bool takes_pdf_ = false;
    bool streaming_ = false;
    bool ended_ = false;
    cups_raster_t* raster_ = nullptr;
    cups_page_header2_t header_{};
    int channels_ = 3;
    std::vector<std::uint8_t> line_;
    std::vector<std::uint8_t> white_;
    std::vector<std::int32_t> columns_;
    std::int64_t next_row_ = 0;
    std::vector<std::uint8_t> raster_out_;
    PwgRows pwg_rows_;
    std::unique_ptr<BandPdf> pdf_;
    // Rows for the sheet's image, handed over a few MiB at a time.
    static constexpr std::size_t kRowsHanded = std::size_t{4} << 20;
    std::vector<std::uint8_t> rows_;
};

class CupsBackend final : public PrintBackend {
public:
    std::expected<std::vector<std::string>, PrinterListError> printer_names() override {
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back(dest_name(dests[i]));
        cupsFreeDests(count, dests);
        // A scheduler that is down gives no destinations at all, which we
        // report like having no printer, as the Windows spooler does.
        if (names.empty()) return std::unexpected(PrinterListError::NoPrinter);
        return names;
    }

    std::optional<std::string> default_printer() override {
        // As lpstat -d answers: the user's default, else the scheduler's.
        cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
        if (!dest) return std::nullopt;
        std::string name = dest_name(*dest);
        cupsFreeDests(1, dest);
        return name;
    }

    std::optional<DriverSettings> driver_settings(const std::string& printer,
                                                 const std::optional<std::vector<std::uint8_t>>& input) override {
        std::optional<PrintOptions> stored;
        if (input) {
            stored = parse_print_options(*input);
            if (!stored) return std::nullopt;
        }
        auto c = Connection::open(printer);
        if (!c) return std::nullopt;
        PrintOptions options;
        for (const char* name : kDefaultedOptions) {
            ipp_attribute_t* attr = cupsFindDestDefault(c->http(), c->dest(), c->info(), name);
            // "no-value" and the like are no value to send back.
            if (!attr || (ippGetValueTag(attr) >= IPP_TAG_UNSUPPORTED_VALUE && ippGetValueTag(attr) <= IPP_TAG_ADMINDEFINE))
                continue;
            char value[256];
            if (ippAttributeString(attr, value, sizeof value) > 0) options[name] = value;
        }
        // The queue's or instance's own options (lpoptions) over the driver's.
        for (int i = 0; i < c->dest()->num_options; ++i) {
            const cups_option_t& o = c->dest()->options[i];
            if (known_option(o.name)) options[o.name] = keyword(o.name, o.value);
        }
        if (stored) {
            for (const auto& [name, value] : *stored) {
                if (!known_option(name) || !c->supports(name, value)) return std::nullopt;
                options[name] = value;
            }
        }
        return DriverSettings{.bytes = encode_print_options(options), .result = 1};
    }

    std::optional<PrinterSetup> printer_setup(const std::string& printer, DriverSettings settings) override {
        auto options = parse_print_options(settings.bytes);
        if (!options) return std::nullopt;
        auto c = Connection::open(printer);
        if (!c) return std::nullopt;
        auto media = media_metrics(*c, *options);
        if (!media) return std::nullopt;
        // The dialog shows the sheet as the pages lie on it.
        return PrinterSetup{.settings = std::move(settings.bytes),
                            .metrics = turned_metrics(media->metrics, media->turn),
                            .color = is_color(*options)};
    }

    std::vector<std::uint8_t> with_copies(std::span<const std::uint8_t> settings, std::uint32_t copies,
                                          bool collate) override {
        return print_options_with_copies(settings, copies, collate);
    }

    std::expected<std::unique_ptr<PrintDocument>, StartError> start_document(
        const std::string& printer, std::span<const std::uint8_t> settings,
        const std::string& document_name) override {
        auto options = parse_print_options(settings);
        if (!options) return std::unexpected(StartError::Printer);
        auto c = Connection::open(printer);
        if (!c) return std::unexpected(StartError::Printer);
        auto media = media_metrics(*c, *options);
        if (!media) return std::unexpected(StartError::NoPrintableArea);
        int count = 0;
        cups_option_t* list = nullptr;
        for (const auto& [name, value] : *options) {
            // Our raster already lays the pages across a turned sheet: to the
            // scheduler they are upright, else its filters (or the queue's
            // default) would turn them once more.
            const bool turned = name == "orientation-requested" && media->turn != SheetTurn::None;
            count = cupsAddOption(name.c_str(), turned ? "portrait" : value.c_str(), count, &list);
        }
        int job_id = 0;
        const ipp_status_t status =
            cupsCreateDestJob(c->http(), c->dest(), c->info(), &job_id, document_name.c_str(), count, list);
        cupsFreeOptions(count, list);
        if (status > IPP_STATUS_OK_EVENTS_COMPLETE || job_id <= 0) return std::unexpected(StartError::Printer);
        return std::make_unique<CupsDocument>(std::move(*c), job_id, document_name, *media, is_color(*options));
    }
};

// The options our settings carry and the scheduler lets us choose.
constexpr const char* kChoiceOptions[] = {"media",         "sides",
                                          "print-color-mode", "print-quality",
                                          "printer-resolution", "orientation-requested"};

std::string value_text(const char* option, ipp_attribute_t* attr, int i) {
    switch (ippGetValueTag(attr)) {
    case IPP_TAG_ENUM:
        return ippEnumString(option, ippGetInteger(attr, i));
    case IPP_TAG_RESOLUTION: {
        ipp_res_t units{};
        int y = 0;
        const int x = ippGetResolution(attr, i, &y, &units);
        char text[64];
        if (x == y) {
            std::snprintf(text, sizeof text, "%ddpi", x);
        } else {
            std::snprintf(text, sizeof text, "%dx%ddpi", x, y);
        }
        return text;
    }
    case IPP_TAG_INTEGER:
        return std::to_string(ippGetInteger(attr, i));
    default: {
        const char* s = ippGetString(attr, i, nullptr);
        return s ? s : "";
    }
    }
}

class Module : public CupsModule {
public:
    std::shared_ptr<PrintBackend> print_backend() override { return std::make_shared<CupsBackend>(); }

    std::optional<std::vector<CupsOptionChoice>> option_choices(const std::string& printer) override {
        std::unique_ptr<cups_dest_t, void (*)(cups_dest_t*)> dest(
            cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr), [](cups_dest_t* d) { cupsFreeDests(1, d); });
        if (!dest) return std::nullopt;
        std::unique_ptr<cups_dinfo_t, void (*)(cups_dinfo_t*)> info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()),
                                                                    cupsFreeDestInfo);
        if (!info) return std::nullopt;
        std::vector<CupsOptionChoice> out;
        for (const char* option : kChoiceOptions) {
            ipp_attribute_t* supported = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest.get(), info.get(), option);
            if (!supported) continue;
            CupsOptionChoice choice{.option = option,
                                    .label = cupsLocalizeDestOption(CUPS_HTTP_DEFAULT, dest.get(), info.get(), option),
                                    .values = {}};
            for (int i = 0; i < ippGetCount(supported); ++i) {
                std::string value = value_text(option, supported, i);
                if (value.empty()) continue;
                const char* label =
                    cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, dest.get(), info.get(), option, value.c_str());
                choice.values.emplace_back(value, label ? label : value);
            }
            if (!choice.values.empty()) out.push_back(std::move(choice));
        }
        return out;
    }
};

}  // namespace

}  // namespace platform

extern "C" __attribute__((visibility("default"))) platform::CupsModule* tarvok_cups_module() {
    static platform::Module module;
    return &module;
}
