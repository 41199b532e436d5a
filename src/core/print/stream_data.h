#pragma once
// Stream data for direct mode: what the judge decodes whole while it reads
// a page, and the pipes that carry the job's PDF out. Only what every
// renderer decodes alike is decoded here (no filter, Flate with or without
// a PNG predictor; for content also the text filters, LZW and run lengths);
// a decode error, a warning or data of another length
// than the dictionary asks for refuses. JPEG data is read by its markers,
// not decoded: its own size and colours must be the dictionary's.
//
// The structure library reports damage by throwing: callers run these
// inside their guard.

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace print {

using Handle = QPDFObjectHandle;

// The stream's data decoded whole, at most `cap` bytes; none when it has a
// filter outside no filter and Flate (with a PNG predictor), decodes with
// an error, is longer than `cap`, names an external file, or `stop` is set.
std::optional<std::string> decode_whole(Handle stream, std::size_t cap, const std::atomic<bool>& stop);

// A content stream's data decoded whole, as decode_whole does, and through
// the other standard filters that carry content too (ASCIIHex, ASCII85,
// LZW, run lengths), one after another as the stream lists them, each read
// strictly: its end marker present, nothing outside its alphabet. Only
// for what the job writes again itself, never for data it copies.
std::optional<std::string> decode_content(Handle stream, std::size_t cap, const std::atomic<bool>& stop);

// An image's samples as the dictionary describes them.
struct ImageShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits = 8;
    int components = 1;
    // Indexed images: every sample must be at most this.
    std::optional<int> highest_index;
};

// Checks of stream data that run beside the judge, on threads of their own
// (started with the first check): a JPEG's scans are read through, and the
// rewritten content compressed, while the judge goes on to the next page.
class DataChecks {
public:
    explicit DataChecks(std::size_t threads) : most_(std::max<std::size_t>(threads, 1)) {}
    ~DataChecks();
    DataChecks(const DataChecks&) = delete;
    DataChecks& operator=(const DataChecks&) = delete;
    // Runs `check`; its answer comes later. Run at once, here, when no
    // thread can be had.
    std::shared_future<bool> run(std::function<bool()> check);

private:
    void work();
    std::size_t most_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<bool()>> queue_;
    std::vector<std::thread> threads_;
    bool ending_ = false;
};

// True when the image stream's data is exactly what `shape` asks for: Flate
// or unfiltered data decoded in pieces and counted (and its indices read),
// or a baseline or progressive JPEG of that size and colours, complete.
// With `checks`, a JPEG that passes what is read here at once is read
// through on their threads: true, and `later` holds the answer.
bool image_data_fits(Handle stream, const ImageShape& shape, const std::atomic<bool>& stop,
                     DataChecks* checks = nullptr, std::shared_future<bool>* later = nullptr);

// True when `data` is an ICC profile whose header is sound and whose colour
// space has `components` (gray, RGB or CMYK).
bool icc_profile_fits(std::span<const std::uint8_t> data, int components);

// Compresses the job's own streams with Flate: what is kept in memory, and
// what the writer writes, is this. One compressor serves each thread that
// compresses (FlateText::compress), so that its state is made once, not for
// every stream.
class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    // Empty only when the library fails, which the caller reads as a refusal.
    std::string deflated(std::string_view text);

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

// A stream of the file as it is stored (the file's encryption taken off).
class StoredData final : public QPDFObjectHandle::StreamDataProvider {
public:
    StoredData(Handle source, const std::atomic<bool>& quiet) : source_(std::move(source)), quiet_(quiet) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* out) override;

private:
    Handle source_;
    const std::atomic<bool>& quiet_;
};

// A content stream the job writes itself: its text as rewritten, then its
// Flate bytes. Compressed at once, or on a thread of the job's checks; then
// its bytes are read only once that check's answer is in.
struct FlateText {
    std::string text;  // until compressed
    std::string data;
    // Compresses the text (with a compressor of this thread's) and lets
    // it go; false when the library fails.
    bool compress();
};

// Data the judge kept, handed to the writer once.
class KeptData final : public QPDFObjectHandle::StreamDataProvider {
public:
    KeptData(std::shared_ptr<const FlateText> data, const std::atomic<bool>& quiet)
        : data_(std::move(data)), quiet_(quiet) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* out) override;

private:
    std::shared_ptr<const FlateText> data_;
    const std::atomic<bool>& quiet_;
};

// Hands the written PDF on in pieces, each with how many objects the
// pieces so far hold whole. A refusal is remembered, and from then on
// everything is dropped: nothing of ours is thrown through the library's
// writer.
class SinkPipeline final : public Pipeline {
public:
    using Sink = std::function<bool(std::span<const std::uint8_t>, std::uint64_t objects)>;
    SinkPipeline(const Sink& sink, std::atomic<bool>& quiet);
    void write(unsigned char const* data, size_t len) override;
    void finish() override;
    bool refused() const { return refused_; }

private:
    static constexpr std::size_t kPiece = 1 << 16;
    void flush();
    const Sink& sink_;
    std::atomic<bool>& quiet_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t closed_ = 0;
    bool after_stream_ = false;
    bool refused_ = false;
};

}  // namespace print
