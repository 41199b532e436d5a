#pragma once
// Helper processes that compare a direct job's sheets beside the render
// thread: each runs the comparer program (print_comparer/main.cpp), which
// loads the engine, opens the file on screen as it was opened and the job's
// PDF from a sealed memory file, and answers page by page with the very
// comparison EngineVouch makes. The engine is not thread-safe and keeps its
// state per process, so more engines mean more processes. Render thread
// only; POSIX only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/records.h"
#include "core/print/print_job.h"

#include "platform/child_process.h"

namespace print {

// The file on screen as the viewer opened it: a comparer opens it by path
// and reads it only when its open descriptor still has this stamp.
struct ComparerSource {
    std::string path;
    std::optional<std::string> password;
    engine::FileStamp stamp;
    std::uint64_t page_count = 0;
};

// What tests and benchmarks may choose: the program run, and how many run
// (none: as many as the hardware threads and the pages allow).
struct ComparerSettings {
    std::optional<std::string> program;
    std::optional<std::size_t> workers;
    // Whether the render thread also compares the page the job waits on
    // once its comparer is late with it (kHelpAfter).
    bool render_thread_helps = true;
};
void set_comparer_settings(ComparerSettings settings);

// The comparer program's file name, beside the viewer's.
inline constexpr const char* kComparerProgram = "tarvok-sheet-comparer";

// The job's PDF on its way into the comparers' memory file while the job's
// thread makes it: a thread of the feed's own copies each piece in, so that
// the copy is done about when the PDF is. One writer, before `give`; a
// piece that cannot be written spoils it.
class PdfFeed {
public:
    // `expected`: about how large the PDF will be; its pages are taken on
    // the feed's thread at once, while the PDF is still to be written.
    explicit PdfFeed(platform::SealedMemory memory, std::uint64_t expected = 0);
    ~PdfFeed() { close(); }
    PdfFeed(const PdfFeed&) = delete;
    PdfFeed& operator=(const PdfFeed&) = delete;
    // Queues `bytes`, which must stay as they are until close().
    void put(std::span<const std::uint8_t> bytes);
    // Waits until everything put is written.
    void close();
    std::uint64_t fed() const { return fed_.load(); }
    bool spoiled() const { return spoiled_.load(); }
    platform::SealedMemory& memory() { return memory_; }

private:
    void copy(std::span<const std::uint8_t> bytes);
    void run(std::uint64_t expected);

    platform::SealedMemory memory_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::span<const std::uint8_t>> queue_;
    bool closed_ = false;
    std::thread thread_;
    std::atomic<std::uint64_t> fed_{0};
    std::atomic<bool> spoiled_{false};
};

class SheetComparers {
public:
    // Starts the workers for a job of `distinct` pages; null when none is
    // worth starting (a few pages, one hardware thread, no program).
    static std::unique_ptr<SheetComparers> start(const ComparerSource& source, std::span<const SheetPage> sheets,
                                                 std::size_t distinct);
    ~SheetComparers();
    SheetComparers(const SheetComparers&) = delete;
    SheetComparers& operator=(const SheetComparers&) = delete;

    // Where the job's thread may write the PDF as it is made; shared, as
    // that thread may outlive the job.
    std::shared_ptr<PdfFeed> feed() const { return pdf_; }
    // The job's PDF, as the render thread's engine reads it: written here
    // unless it was fed whole; false when it cannot be handed over (then
    // nothing more is asked of the workers).
    bool give(std::span<const std::span<const std::uint8_t>> pdf);

    // Worker slots, by number (some not started yet, or ended since).
    std::size_t slots() const { return workers_.size(); }
    // Tells the workers how many distinct pages, in sheet order, the judge
    // has found fit, so that they draw ahead theirs among them.
    void admit(std::size_t pages);
    // Whether worker `worker` runs and can take another page now.
    bool has_room(std::size_t worker) const;
    // Asks worker `worker` to compare distinct page `page`.
    void ask(std::size_t worker, std::size_t page);

    struct Answer {
        std::size_t page = 0;
        bool same = false;
        std::string why;  // when not the same
    };
    // The answers in so far, waiting at most `limit` when none is; the
    // pages of a worker that died, went silent past kPageTime or answered
    // otherwise than asked go to `returned`, and the worker is ended.
    void collect(std::chrono::milliseconds limit, std::vector<Answer>& answers, std::vector<std::size_t>& returned);

    // Workers still running.
    std::size_t workers() const;
    bool render_thread_helps() const { return helps_; }

    // A page a worker takes longer than this over is taken back.
    static constexpr auto kPageTime = std::chrono::seconds(30);
    // The render thread compares the page the job waits on itself too
    // once it was asked of a worker this long ago: several times what a
    // full-page scan takes.
    static constexpr auto kHelpAfter = std::chrono::milliseconds(250);
    // Each worker's address space and processor time.
    static constexpr std::uint64_t kWorkerMemory = std::uint64_t{2} << 30;
    static constexpr std::uint64_t kWorkerCpuSeconds = 300;
    // The most of the job's PDF whose memory is taken ahead.
    static constexpr std::uint64_t kReserveMost = std::uint64_t{64} << 20;
    // Pages asked of a worker at a time: one compared while the next waits.
    static constexpr std::size_t kInFlight = 2;
    // No workers below this many distinct pages, and one for each so many.
    static constexpr std::size_t kFewPages = 8;
    static constexpr std::size_t kPagesPerWorker = 4;
    static constexpr std::size_t kMostWorkers = 12;

private:
    struct Worker;
    // The workers started and not yet taken in, by slot (none where one
    // did not start).
    struct Started {
        std::mutex mutex;
        std::vector<std::pair<std::size_t, std::optional<platform::ChildProcess>>> children;
        std::atomic<bool> stop{false};
    };
    SheetComparers();
    void adopt();
    void drop(Worker& worker, std::vector<std::size_t>& returned);
    void read_answers(Worker& worker, std::vector<Answer>& answers, std::vector<std::size_t>& returned);

    std::shared_ptr<PdfFeed> pdf_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::size_t> dropped_;  // pages of workers ended outside collect
    std::size_t admitted_ = 0;
    bool given_ = false;
    bool helps_ = true;
    std::shared_ptr<Started> started_;
    std::thread starter_;
};

// What the render thread and the comparer say to each other over the
// worker's socket: the job with the worker's lane (once), the pages
// admitted while the PDF is built, the PDF's readiness (once), then pages;
// answers come back in the order asked. Worker k of n draws ahead and is
// asked first the pages of lane k of n: every n-th distinct page from
// page k.
namespace comparer_wire {

inline constexpr std::uint32_t kMagic = 0x54565343;  // "TVSC"
inline constexpr std::uint8_t kAdmitted = 'A';
inline constexpr std::uint8_t kPdfReady = 'J';
inline constexpr std::uint8_t kPage = 'P';
inline constexpr std::uint8_t kSame = '=';
inline constexpr std::uint8_t kApart = '!';
inline constexpr std::size_t kMaxWhy = 1024;

std::vector<std::uint8_t> encode_job(const ComparerSource& source, std::span<const SheetPage> sheets,
                                     std::uint32_t lane, std::uint32_t lanes);
struct Job {
    ComparerSource source;
    std::vector<SheetPage> sheets;
    std::uint32_t lane = 0, lanes = 1;
};
// Reads the job through `read`, which fills the whole span or fails.
std::optional<Job> decode_job(const std::function<bool(std::span<std::uint8_t>)>& read);

std::vector<std::uint8_t> encode_answer(std::uint32_t page, bool same, const std::string& why);

}  // namespace comparer_wire

}  // namespace print
