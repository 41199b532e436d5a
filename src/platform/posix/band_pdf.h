#pragma once
// Bitmap pages as a PDF of our own, for a queue that takes PDF: each sheet
// one image (grey or RGB, Flate at zlib's fastest level) drawn where the
// raster job would put its pixels, written as the rows come. The rows are
// compressed in pieces on a few threads at once (each piece a deflate
// stream of its own, joined into one as pigz does) and written in order by
// a thread of the writer's own, so the engine draws the next band
// meanwhile; the caller's thread only hands rows over.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace platform {

class BandPdf {
public:
    // Takes the next bytes of the file, on the writer's thread; false stops
    // the writer.
    using Write = std::function<bool(std::span<const std::uint8_t>)>;

    // The file's bytes go to `write` in pieces of at least kPiece bytes
    // (the last may be shorter).
    static constexpr std::size_t kPiece = 1 << 16;

    BandPdf(Write write, bool color);
    ~BandPdf();
    BandPdf(const BandPdf&) = delete;
    BandPdf& operator=(const BandPdf&) = delete;

    // Bytes per pixel of the rows add_rows takes: 3 (RGB) or 1 (grey).
    int channels() const { return color_ ? 3 : 1; }

    // In points; the image's place from the sheet's top-left corner.
    struct Image {
        std::int32_t width = 0;  // pixels
        std::int32_t height = 0;
        float x = 0;
        float y = 0;
        float dest_width = 0;
        float dest_height = 0;
    };
    // Each false once the writer has failed or been stopped.
    bool begin_page(float sheet_width, float sheet_height);
    // Before the page's first rows.
    bool begin_image(const Image& image);
    // The image's next rows, channels() bytes a pixel, no padding. Waits
    // while the writer is more than a couple of bands behind.
    bool add_rows(std::vector<std::uint8_t> rows);
    bool end_page();
    // Writes the file's end and waits until every byte has gone.
    bool finish();
    // Stops the writer soon, dropping what it has not written; `unblock`
    // runs once the writer is told, to free a write that waits.
    void stop(const std::function<void()>& unblock = {});

private:
    enum class Kind : std::uint8_t { Page, Image, Rows, EndPage, Finish };
    // One piece of an image's data as a deflate stream that ends on a byte
    // (a sync flush), with the Adler-32 of what it holds.
    struct Piece {
        std::vector<std::uint8_t> bytes;
        std::uint32_t adler = 1;
        std::size_t length = 0;
    };
    struct Item {
        Kind kind = Kind::Page;
        float width = 0;
        float height = 0;
        Image image;
        std::vector<std::future<Piece>> pieces;
        std::size_t bytes = 0;  // rows waiting in the pieces
    };
    bool push(Item item);
    bool push_rows(std::shared_ptr<const std::vector<std::uint8_t>> rows, std::size_t from, std::size_t length);
    void run();
    void compress();

    // The image's size and what of it has been handed over, on the caller's side.
    std::uint64_t image_bytes_ = 0;
    std::uint64_t given_ = 0;

    Write write_;
    bool color_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    std::size_t queued_bytes_ = 0;
    bool stop_ = false;
    bool failed_ = false;
    bool done_ = false;
    std::thread thread_;
    // Pieces to compress, each with its rows, taken by the compressors.
    struct Task {
        std::shared_ptr<const std::vector<std::uint8_t>> rows;
        std::size_t from = 0;
        std::size_t length = 0;
        std::promise<Piece> piece;
    };
    std::deque<Task> tasks_;
    std::vector<std::thread> compressors_;
};

}  // namespace platform
