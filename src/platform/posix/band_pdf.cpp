/*
 * Writes a PDF of at most one image per page while the image's rows still arrive, so the whole
 * file is never held in memory. The caller's thread queues items; compressor threads deflate
 * pieces of the rows in parallel; one writer thread takes the items in order, joins the pieces
 * into one zlib stream and hands the bytes to the write callback. The queues, the byte count and
 * the stop, done and failed flags are shared under one mutex and one condition variable. The order
 * of calls is begin_page, begin_image, add_rows, end_page for each sheet, then finish; stop can
 * cut it short.
 */
#include "platform/posix/band_pdf.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

namespace {

// Rows waiting for the writer: about two bands of a 600 dpi A4 sheet in
// grey, one and a half in colour.
inline constexpr std::size_t kQueueLimit = std::size_t{24} << 20;
// Each compressor takes a piece of this many bytes of rows at a time: a
// few milliseconds of work, so a stop is seen soon, and large enough that
// starting each piece without the last one's window costs little.
inline constexpr std::size_t kPieceRows = std::size_t{1} << 20;
// The machine's other threads draw (the engine) and send.
unsigned compressor_count() {
    // Zero, when the count is unknown, gives one compressor; so do 2 cores, while 4 give two and 8
    // give three.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 2 ? cores - 2 : 1u, 1u, 3u);
}
// A zlib stream's head for the fastest level, and the empty last block
// that ends the joined pieces.
constexpr std::uint8_t kZlibHead[] = {0x78, 0x01};
constexpr std::uint8_t kLastBlock[] = {0x03, 0x00};
// Catalog and page tree; the sheets' objects follow.
inline constexpr int kCatalog = 1;
// Page objects and the trailer spell these numbers out as "2 0 R" and "1 0 R", so both must change
// together.
inline constexpr int kPages = 2;

// Fixed notation, because PDF numbers have no exponent form: 595.276 becomes "595.2760".
std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(v));
    return text;
}

// The file's bytes on their way out, in pieces of at least BandPdf::kPiece.
class Out {
public:
    // Twice the piece size, since a put may carry the buffer past kPiece before it is flushed.
    explicit Out(const BandPdf::Write& write) : write_(write) { buffer_.reserve(2 * BandPdf::kPiece); }
    std::uint64_t offset() const { return offset_; }
    bool ok() const { return ok_; }
    void put(std::string_view text) { put({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); }
    void put(std::span<const std::uint8_t> bytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        // Counts the bytes put, whether or not they have been written yet, so offset() is the
        // position in the finished file that the cross-reference table needs.
        offset_ += bytes.size();
        if (buffer_.size() >= BandPdf::kPiece) flush();
    }
    // The first failed write is remembered and no other follows it, so the output never has a gap.
    // The rest below kPiece goes out only when the writer calls this at the end.
    void flush() {
        if (buffer_.empty() || !ok_) return;
        ok_ = write_(buffer_);
        buffer_.clear();
    }

private:
    // Refers to the BandPdf's own callback, which outlives this because stop() joins the writer
    // thread.
    const BandPdf::Write& write_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t offset_ = 0;
    bool ok_ = true;
};

}  // namespace

BandPdf::BandPdf(Write write, bool color) : write_(std::move(write)), color_(color) {
    thread_ = std::thread(&BandPdf::run, this);
    for (unsigned i = compressor_count(); i > 0; --i) compressors_.emplace_back(&BandPdf::compress, this);
}

BandPdf::~BandPdf() { stop(); }

// Queues one item for the writer, waiting while more than kQueueLimit bytes of uncompressed rows
// are queued. The limit is checked before the item is added, so a single item larger than the
// limit still gets in instead of waiting forever. False once stopped or failed.
bool BandPdf::push(Item item) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stop_ || failed_ || queued_bytes_ <= kQueueLimit; });
    if (stop_ || failed_) return false;
    queued_bytes_ += item.bytes;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
}

bool BandPdf::push_rows(std::shared_ptr<const std::vector<std::uint8_t>> rows, std::size_t from,
                        std::size_t length) {
    Item item{.kind = Kind::Rows, .bytes = length};
    {
        const std::scoped_lock lock(mutex_);
        if (stop_ || failed_) return false;
        for (std::size_t at = from; at < from + length; at += kPieceRows) {
            Task task{.rows = rows, .from = at, .length = std::min(kPieceRows, from + length - at)};
            item.pieces.push_back(task.piece.get_future());
            tasks_.push_back(std::move(task));
        }
        changed_.notify_all();
    }
    // The lock is released by here, as push() takes the same mutex itself.
    given_ += length;
    return push(std::move(item));
}

void BandPdf::compress() {
    // Each thread has one stream, reset for every piece. Window bits of -15 give raw deflate
    // without head or checksum, so that pieces from different threads can be joined; the writer
    // adds both once per image.
    z_stream z{};
    // Without a stream every piece is answered empty, which fails the writer.
    const bool ready = ::deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
            // Empty here means stopped. Tasks left at a stop are still taken and answered, since
            // the writer may be blocked on one of their futures.
            if (tasks_.empty()) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        Piece piece;
        bool stopping = false;
        {
            const std::scoped_lock lock(mutex_);
            stopping = stop_;
        }
        // A stopped writer reads no piece; each is answered all the same.
        if (!stopping && ready) {
            const std::uint8_t* in = task.rows->data() + task.from;
            piece.length = task.length;
            // Each piece's checksum starts afresh at 1; the writer combines them using the piece
            // lengths.
            piece.adler = static_cast<std::uint32_t>(::adler32_z(1, in, task.length));
            ::deflateReset(&z);
            // The few bytes more leave room for the empty block that the flush appends.
            piece.bytes.resize(::deflateBound(&z, static_cast<uLong>(task.length)) + 16);
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(task.length);
            z.next_out = piece.bytes.data();
            z.avail_out = static_cast<uInt>(piece.bytes.size());
            // Ends on a byte, not as the last block: the next piece follows.
            (void)::deflate(&z, Z_SYNC_FLUSH);
            piece.bytes.resize(piece.bytes.size() - z.avail_out);
        }
        task.piece.set_value(std::move(piece));
    }
    if (ready) ::deflateEnd(&z);
}

bool BandPdf::begin_page(float sheet_width, float sheet_height) {
    return push({.kind = Kind::Page, .width = sheet_width, .height = sheet_height});
}

// One image per page: refused until end_page has set image_bytes_ back to 0. The sizes are widened
// before multiplying; 4960 by 7016 pixels in three channels are 104,398,080 bytes.
bool BandPdf::begin_image(const Image& image) {
    if (image.width <= 0 || image.height <= 0 || image_bytes_ != 0) return false;
    image_bytes_ = std::uint64_t(image.width) * std::uint64_t(image.height) * static_cast<std::uint64_t>(channels());
    given_ = 0;
    return push({.kind = Kind::Image, .image = image});
}

bool BandPdf::add_rows(std::vector<std::uint8_t> rows) {
    // Nothing beyond the image's last row.
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(rows.size(), image_bytes_ - given_));
    // Surplus rows are dropped without an error, as are rows given when no image is open.
    if (length == 0) return true;
    return push_rows(std::make_shared<const std::vector<std::uint8_t>>(std::move(rows)), 0, length);
}

bool BandPdf::end_page() {
    // Rows that never came stay white.
    if (given_ < image_bytes_) {
        const auto rest = static_cast<std::size_t>(image_bytes_ - given_);
        if (!push_rows(std::make_shared<const std::vector<std::uint8_t>>(rest, 0xff), 0, rest)) return false;
    }
    image_bytes_ = 0;
    given_ = 0;
    return push({.kind = Kind::EndPage});
}

// True only after the writer has passed the file's last byte to the callback and the callback
// accepted it.
bool BandPdf::finish() {
    if (!push({.kind = Kind::Finish})) return false;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_ || failed_ || stop_; });
    return done_ && !failed_;
}

// Ends all threads without completing the file; calling it again does no harm. The flag is set
// before `unblock` runs, so a writer released from a blocked callback finds it. The writer is
// joined first because it may need the compressors to answer a future.
void BandPdf::stop(const std::function<void()>& unblock) {
    {
        const std::scoped_lock lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    if (unblock) unblock();
    if (thread_.joinable()) thread_.join();
    for (auto& t : compressors_)
        if (t.joinable()) t.join();
}

void BandPdf::run() {
    Out out(write_);
    // Byte offset of each object by number: 0 is not an object, 1 and 2 are reserved for catalog
    // and page tree. The table's size is therefore the next free number.
    std::vector<std::uint64_t> offsets(3, 0);
    std::vector<int> pages;
    const auto begin_object = [&](int object) {
        if (offsets.size() <= static_cast<std::size_t>(object)) offsets.resize(object + 1, 0);
        offsets[object] = out.offset();
        out.put(std::to_string(object) + " 0 obj\n");
    };
    // Only tells the number; begin_object is what takes it, by growing the table.
    const auto new_object = [&] { return static_cast<int>(std::max<std::size_t>(offsets.size(), 3)); };
    const auto stopped = [&] {
        const std::scoped_lock lock(mutex_);
        return stop_;
    };

    bool deflating = false;
    float sheet_w = 0, sheet_h = 0;
    Image image;
    int image_object = 0;
    std::uint32_t adler = 1;
    std::uint64_t stream_start = 0;
    // Closes the zlib stream with the last block and the checksum, high byte first, then writes
    // the stream's length as the object after the image. The length covers head, pieces and
    // checksum, but not the line break before "endstream".
    const auto end_image = [&] {
        out.put(kLastBlock);
        const std::uint8_t check[] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                      static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
        out.put(check);
        const std::uint64_t length = out.offset() - stream_start;
        deflating = false;
        out.put("\nendstream\nendobj\n");
        begin_object(image_object + 1);
        out.put(std::to_string(length) + "\nendobj\n");
    };

    out.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    bool finished = false;
    bool broken = false;
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !items_.empty(); });
            // A stop leaves the queued items unwritten.
            if (stop_) break;
            item = std::move(items_.front());
            items_.pop_front();
            // Makes room as soon as the item is taken, and the notification wakes a push() waiting
            // for it.
            queued_bytes_ -= item.bytes;
            changed_.notify_all();
        }
        switch (item.kind) {
            case Kind::Page:
                // Nothing is written for the sheet yet; its page object follows at EndPage, when
                // the image and content numbers are known.
                sheet_w = item.width;
                sheet_h = item.height;
                image_object = 0;
                break;
            case Kind::Image: {
                if (deflating || image_object != 0) break;
                image = item.image;
                image_object = new_object();
                adler = 1;
                begin_object(image_object);
                // Reserves the next number for the length, unknown until the last row and so
                // written as a reference. On the first sheet the image is 3, its length 4, the
                // content 5 and the page 6.
                offsets.resize(image_object + 2, 0);
                out.put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(image.width) + " /Height " +
                        std::to_string(image.height) + (color_ ? " /ColorSpace /DeviceRGB" : " /ColorSpace /DeviceGray") +
                        " /BitsPerComponent 8 /Filter /FlateDecode /Length " + std::to_string(image_object + 1) +
                        " 0 R >>\nstream\n");
                stream_start = out.offset();
                out.put(kZlibHead);
                deflating = true;
                break;
            }
            case Kind::Rows: {
                for (auto& future : item.pieces) {
                    // Waits without the mutex, so callers and compressors go on. Taking the
                    // futures in order keeps the rows in order, whichever piece is ready first.
                    Piece piece = future.get();
                    // Checked before the empty test: after a stop pieces come back empty too, and
                    // that must not count as a failure.
                    if (stopped()) break;
                    if (piece.bytes.empty()) {
                        broken = true;
                        break;
                    }
                    out.put(piece.bytes);
                    adler = static_cast<std::uint32_t>(
                        ::adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.length)));
                }
                break;
            }
            case Kind::EndPage: {
                const bool drawn = deflating;
                if (deflating) end_image();
                const int content = new_object();
                begin_object(content);
                // PDF measures from the bottom left, the image from the top: on a sheet 842 high,
                // an image 800 high at y = 10 gets the offset 32. The matrix stretches the image's
                // unit square to its size on the sheet.
                const std::string draw =
                    drawn ? "q " + number(image.dest_width) + " 0 0 " + number(image.dest_height) + " " +
                                number(image.x) + " " + number(sheet_h - image.y - image.dest_height) +
                                " cm /I0 Do Q\n"
                          : std::string();
                // A sheet without an image still gets a content stream, of length 0.
                out.put("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream\nendobj\n");
                const int page = new_object();
                begin_object(page);
                out.put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(sheet_w) + " " + number(sheet_h) +
                        "] /Resources << " +
                        (drawn ? "/XObject << /I0 " + std::to_string(image_object) + " 0 R >> " : std::string()) +
                        ">> /Contents " + std::to_string(content) + " 0 R >>\nendobj\n");
                pages.push_back(page);
                image_object = 0;
                break;
            }
            case Kind::Finish: {
                // Catalog and page tree come last, because the list of pages is complete only now;
                // the table lets objects stand in any order.
                begin_object(kCatalog);
                out.put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
                begin_object(kPages);
                std::string kids;
                for (const int p : pages) kids += std::to_string(p) + " 0 R ";
                out.put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                        " >>\nendobj\n");
                const std::uint64_t xref = out.offset();
                std::string table = "xref\n0 " + std::to_string(offsets.size()) + "\n0000000000 65535 f \n";
                for (std::size_t i = 1; i < offsets.size(); ++i) {
                    char entry[24];
                    // Each entry must be exactly 20 bytes, as readers find them by position. The
                    // first object written starts at 15, right after the header, and gives
                    // "0000000015 00000 n" with a space and a line break.
                    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                                  static_cast<unsigned long long>(offsets[i]));
                    table += entry;
                }
                out.put(table + "trailer\n<< /Size " + std::to_string(offsets.size()) +
                        " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
                out.flush();
                finished = true;
                break;
            }
        }
        // A failed write shows here, after the item, whichever put caused it.
        if (!out.ok() || broken || finished) break;
    }
    const std::scoped_lock lock(mutex_);
    // After a stop neither flag is set; finish() then returns because of stop_. The notification
    // also wakes a push() that waits for room no writer will make.
    if (!out.ok() || broken) failed_ = true;
    if (finished && out.ok() && !broken) done_ = true;
    changed_.notify_all();
}

}  // namespace platform
