/*
 * Spreads the comparing of a job's pages over child processes and gathers their verdicts. start
 * sets up one worker slot per child and a thread that launches the children, each with its encoded
 * job and the descriptor of one shared memory. PdfFeed copies the PDF into that memory; admit
 * tells the children how many pages they may count on, and give seals the finished PDF. After
 * that, pages go out through ask where has_room allows and come back through collect, as answers
 * or, when a child is dropped, as pages returned to the caller. adopt moves launched children into
 * their slots.
 */
#include "core/print/sheet_comparers.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <bit>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "core/util/paths.h"
#include "platform/child_process.h"

namespace print {

namespace {

std::mutex g_settings_mutex;
ComparerSettings g_settings;

// Returns a copy, so that start works from one consistent set even if the settings are replaced
// meanwhile.
ComparerSettings settings() {
    const std::scoped_lock lock(g_settings_mutex);
    return g_settings;
}

// Little-endian on both sides: the same build speaks to itself.
struct Writer {
    std::vector<std::uint8_t> out;
    // Copies the value's raw bytes, so T must be trivially copyable and its exact width is part of
    // the format. Callers cast sizes and flags to fixed-width types for that reason.
    template <typename T>
    void put(T v) {
        bytes(&v, sizeof(T));
    }
    // A 4-byte length, then the bytes without a terminator: "abc" takes 7 bytes. decode_job
    // refuses lengths above 1 MiB.
    void text(const std::string& s) {
        put(static_cast<std::uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }
    void bytes(const void* from, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(from);
        for (std::size_t i = 0; i < n; ++i) out.push_back(b[i]);
    }
};

// One tag byte and a 32-bit count: for 3 pages the tag is followed by 3, 0, 0, 0.
std::array<std::uint8_t, 5> admitted_message(std::size_t pages) {
    std::array<std::uint8_t, 5> message{comparer_wire::kAdmitted};
    const auto n = static_cast<std::uint32_t>(pages);
    std::memcpy(message.data() + 1, &n, 4);
    return message;
}

}  // namespace

void set_comparer_settings(ComparerSettings s) {
    const std::scoped_lock lock(g_settings_mutex);
    g_settings = std::move(s);
}

namespace comparer_wire {

// The order of these writes is the format, so a change here needs the same change in decode_job.
// An optional field is written as a flag and a value even when absent, which keeps the sequence of
// fields fixed. Sheets go field by field, without struct padding: 8 + 6 × 4 + 1 = 33 bytes each.
std::vector<std::uint8_t> encode_job(const ComparerSource& source, std::span<const SheetPage> sheets,
                                     std::uint32_t lane, std::uint32_t lanes) {
    Writer w;
    w.put(kMagic);
    w.put(lane);
    w.put(lanes);
    w.text(source.path);
    w.put<std::uint8_t>(source.password.has_value());
    w.text(source.password.value_or(""));
    const engine::FileStamp& s = source.stamp;
    w.put(s.size);
    w.put<std::uint8_t>(s.modified.has_value());
    w.put(s.modified.value_or(0));
    w.put(s.device);
    w.put(s.inode);
    w.put(s.status_changed);
    w.put(s.links);
    w.put(source.page_count);
    w.put(static_cast<std::uint64_t>(sheets.size()));
    for (const SheetPage& p : sheets) {
        w.put(p.index);
        for (const float f : {p.sheet_width, p.sheet_height, p.x, p.y, p.width, p.height}) w.put(f);
        w.put(p.rotation);
    }
    return std::move(w.out);
}

// `read` must fill the whole span or return false. Any short read, wrong magic or value out of
// range gives none, never a partly filled job.
std::optional<Job> decode_job(const std::function<bool(std::span<std::uint8_t>)>& read) {
    const auto get = [&]<typename T>(T& v) {
        std::uint8_t b[sizeof(T)];
        if (!read(b)) return false;
        std::memcpy(&v, b, sizeof(T));
        return true;
    };
    const auto text = [&](std::string& s) {
        std::uint32_t n = 0;
        // Checked before the resize, so that a bad length cannot ask for more than 1 MiB.
        if (!get(n) || n > (1u << 20)) return false;
        s.resize(n);
        return n == 0 || read({reinterpret_cast<std::uint8_t*>(s.data()), n});
    };
    Job job;
    std::uint32_t magic = 0;
    std::uint8_t has_password = 0, has_modified = 0;
    std::string password;
    std::uint64_t modified = 0, count = 0;
    engine::FileStamp& s = job.source.stamp;
    // The operands run left to right and each get consumes bytes, so their order must match
    // encode_job. Lanes count from 0: with 4 lanes, lane 3 passes and lane 4 is refused. The sheet
    // count is bounded before it sizes the vector.
    if (!get(magic) || magic != kMagic || !get(job.lane) || !get(job.lanes) || job.lanes == 0 ||
        job.lane >= job.lanes || !text(job.source.path) || !get(has_password) || !text(password) ||
        !get(s.size) || !get(has_modified) || !get(modified) || !get(s.device) || !get(s.inode) ||
        !get(s.status_changed) || !get(s.links) || !get(job.source.page_count) || !get(count) || count > (1u << 24))
        return std::nullopt;
    if (has_password) job.source.password = std::move(password);
    if (has_modified) s.modified = modified;
    job.sheets.resize(count);
    for (SheetPage& p : job.sheets)
        if (!get(p.index) || !get(p.sheet_width) || !get(p.sheet_height) || !get(p.x) || !get(p.y) ||
            !get(p.width) || !get(p.height) || !get(p.rotation))
            return std::nullopt;
    return job;
}

// `why` must be empty when `same` is true, because read_answers drops a worker that sends a reason
// with that verdict.
std::vector<std::uint8_t> encode_answer(std::uint32_t page, bool same, const std::string& why) {
    Writer w;
    w.put(page);
    w.put(same ? kSame : kApart);
    // The cut keeps the length within what read_answers accepts; a longer one would cost the
    // worker its place.
    const std::string cut = why.substr(0, kMaxWhy);
    w.put(static_cast<std::uint16_t>(cut.size()));
    w.bytes(cut.data(), cut.size());
    return std::move(w.out);
}

}  // namespace comparer_wire

// The first failed write spoils the feed for good, and later pieces are skipped. fed_ counts just
// the bytes written, which lets give check the total.
void PdfFeed::copy(std::span<const std::uint8_t> bytes) {
    if (spoiled_.load()) return;
    if (!memory_.write(bytes)) {
        spoiled_.store(true);
        return;
    }
    fed_.fetch_add(bytes.size());
}

PdfFeed::PdfFeed(platform::SealedMemory memory, std::uint64_t expected) : memory_(std::move(memory)) {
    try {
        thread_ = std::thread(&PdfFeed::run, this, expected);
    } catch (const std::system_error&) {
        closed_ = true;  // copied by put() itself
    }
}

// Queues the span, not its bytes: the caller must keep the memory alive until close returns. Once
// the feed is closed, or if it never got a thread, the copy happens here in the caller.
void PdfFeed::put(std::span<const std::uint8_t> bytes) {
    {
        const std::scoped_lock lock(mutex_);
        if (!closed_) {
            queue_.push_back(bytes);
            changed_.notify_one();
            return;
        }
    }
    copy(bytes);
}

void PdfFeed::run(std::uint64_t expected) {
    // Done before the lock is taken, so put can queue pieces while the reservation runs.
    memory_.reserve(expected);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        // Reached with an empty queue only after closed_ is set, so pieces queued before close are
        // still copied.
        if (queue_.empty()) return;
        const auto bytes = queue_.front();
        queue_.pop_front();
        // Released for the copy, so that put does not wait behind a large write.
        lock.unlock();
        copy(bytes);
        lock.lock();
    }
}

// Returns after the queue is drained and the thread has ended; fed and spoiled then cover every
// piece put before the call. A second call finds nothing to join.
void PdfFeed::close() {
    {
        const std::scoped_lock lock(mutex_);
        closed_ = true;
        changed_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
}

// `child` is empty until adopt fills the slot and again after drop; a slot is filled at most once.
// `front_since` times the page at the front of `asked`, not the whole queue.
struct SheetComparers::Worker {
    std::optional<platform::ChildProcess> child;
    std::deque<std::size_t> asked;  // in the order asked
    std::chrono::steady_clock::time_point front_since;
    std::vector<std::uint8_t> pending;  // answer bytes not yet whole
};

// Defined below Worker, since the vector of unique_ptr to it needs the complete type.
SheetComparers::SheetComparers() = default;

// Null when no worker is called for, the program cannot be executed, or the memory or the starter
// thread cannot be had. A child that fails to start later does not show here; its slot just stays
// empty.
std::unique_ptr<SheetComparers> SheetComparers::start(const ComparerSource& source, std::span<const SheetPage> sheets,
                                                      std::size_t distinct) {
    const ComparerSettings chosen = settings();
    std::size_t count = 0;
    // A set number bypasses the page threshold and the upper bound, but still never exceeds the
    // distinct pages.
    if (chosen.workers) {
        count = std::min(*chosen.workers, distinct);
    } else if (distinct >= kFewPages) {
        // The render thread hands pages out, and compares only those late
        // or left.
        const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
        // One thread is left for the render thread: 8 threads allow at most 7 workers, and a
        // single one, or an unknown number, allows none.
        count = std::min({threads - 1, distinct / kPagesPerWorker, kMostWorkers});
    }
    if (count == 0) return nullptr;
    std::string program = chosen.program.value_or(util::join_path(util::exe_dir(), kComparerProgram));
    if (::access(program.c_str(), X_OK) != 0) return nullptr;
    auto memory = platform::SealedMemory::create("tarvok-job-pdf");
    if (!memory) return nullptr;
    std::unique_ptr<SheetComparers> self(new SheetComparers());
    // The PDF copies most of the file's share of the pages printed.
    const std::uint64_t expected =
        source.page_count == 0 ? 0 : source.stamp.size / source.page_count * distinct;
    // The estimate divides first: 3,000,000 bytes over 300 pages, 20 of them distinct, gives
    // 10,000 × 20 = 200,000 bytes.
    self->pdf_ = std::make_shared<PdfFeed>(std::move(*memory), std::min(expected, kReserveMost));
    self->helps_ = chosen.render_thread_helps;
    for (std::size_t i = 0; i < count; ++i) self->workers_.push_back(std::make_unique<Worker>());
    // Must exist before any return below, as the destructor uses it unconditionally.
    self->started_ = std::make_shared<Started>();
    // Each start waits for the program's exec: a thread of their own
    // starts them, so that neither the render thread nor the job's waits.
    // The workers then hear of the job from the render thread alone.
    std::vector<std::vector<std::uint8_t>> jobs;
    for (std::size_t i = 0; i < count; ++i)
        jobs.push_back(comparer_wire::encode_job(source, sheets, static_cast<std::uint32_t>(i),
                                                 static_cast<std::uint32_t>(count)));
    try {
        // The thread owns the program path and the encoded jobs, but merely borrows the
        // descriptor. The memory outlives it because the destructor joins the thread before the
        // members go.
        self->starter_ = std::thread([started = self->started_, program = std::move(program), jobs = std::move(jobs),
                                      fd = self->pdf_->memory().fd()] {
            const int passed[] = {fd};
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                if (started->stop.load()) return;
                auto child = platform::ChildProcess::start(
                    program, {}, passed, {.address_space = kWorkerMemory, .cpu_seconds = kWorkerCpuSeconds});
                // The child reads its job first thing.
                if (child && !child->send(jobs[i], std::chrono::seconds(2))) child.reset();
                // Locked for the append alone, not for the slow start. A failed start is recorded
                // as an empty child, which adopt skips.
                const std::scoped_lock lock(started->mutex);
                started->children.emplace_back(i, std::move(child));
            }
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return self;
}

// The join comes before the kills: after it no further child can appear in the Started record.
// Because stop is read between starts, the wait covers at most the one under way.
SheetComparers::~SheetComparers() {
    started_->stop.store(true);
    if (starter_.joinable()) starter_.join();
    // All killed first, so that their exits overlap; each is then reaped
    // with its Started record or its Worker.
    for (auto& w : workers_)
        if (w->child) w->child->kill();
    const std::scoped_lock lock(started_->mutex);
    for (auto& [slot, child] : started_->children)
        if (child) child->kill();
}

// Takes in the workers started so far and tells each what the others
// were told.
void SheetComparers::adopt() {
    std::vector<std::pair<std::size_t, std::optional<platform::ChildProcess>>> children;
    {
        // Swapped out under the lock, so that the sends below, which may block, do not hold up the
        // starter.
        const std::scoped_lock lock(started_->mutex);
        children.swap(started_->children);
    }
    for (auto& [slot, child] : children) {
        if (!child) continue;
        Worker& w = *workers_[slot];
        w.child.emplace(std::move(*child));
        if (admitted_ > 0 && !w.child->send(admitted_message(admitted_), std::chrono::milliseconds(100)))
            drop(w, dropped_);
        const std::uint8_t ready[] = {comparer_wire::kPdfReady};
        // The child is tested again because the drop above may have just removed it.
        if (w.child && given_ && !w.child->send(ready, std::chrono::seconds(1))) drop(w, dropped_);
    }
}

// On false given_ stays unset, so has_room lets no page go out. adopt has to run before given_ is
// set; otherwise a child taken in here would be told twice that the PDF is ready.
bool SheetComparers::give(std::span<const std::span<const std::uint8_t>> pdf) {
    // Every worker there is runs from here on (the starts take some
    // milliseconds, the PDF's build mostly longer).
    if (starter_.joinable()) starter_.join();
    adopt();
    std::uint64_t size = 0;
    for (const auto& piece : pdf) size += piece.size();
    if (pdf_->fed() == 0 && !pdf_->spoiled()) {
        for (const auto& piece : pdf) pdf_->put(piece);
    }
    pdf_->close();
    // Sealing comes last, after close has ended the writes. Pieces of 65,536 and 100 bytes must
    // have fed exactly 65,636.
    if (pdf_->spoiled() || pdf_->fed() != size || !pdf_->memory().seal()) return false;
    const std::uint8_t ready[] = {comparer_wire::kPdfReady};
    for (auto& worker : workers_)
        if (worker->child && !worker->child->send(ready, std::chrono::seconds(1))) drop(*worker, dropped_);
    given_ = true;
    return true;
}

// The count only grows: after admit(5), admit(3) sends nothing. It is kept in admitted_ for
// children that adopt takes in later.
void SheetComparers::admit(std::size_t pages) {
    adopt();
    if (given_ || pages <= admitted_) return;
    admitted_ = pages;
    const auto message = admitted_message(pages);
    for (auto& worker : workers_)
        if (worker->child && !worker->child->send(message, std::chrono::milliseconds(100))) drop(*worker, dropped_);
}

bool SheetComparers::has_room(std::size_t worker) const {
    const Worker& w = *workers_[worker];
    return given_ && w.child && w.asked.size() < kInFlight;
}

// Call it when has_room is true: with no child in the slot, the page is neither recorded nor
// returned.
void SheetComparers::ask(std::size_t worker, std::size_t page) {
    Worker& w = *workers_[worker];
    if (!w.child) return;
    std::uint8_t message[5] = {comparer_wire::kPage};
    const auto n = static_cast<std::uint32_t>(page);
    std::memcpy(message + 1, &n, 4);
    // Starts the clock for a page that goes straight to the front; one queued behind others gets
    // its start in read_answers.
    if (w.asked.empty()) w.front_since = std::chrono::steady_clock::now();
    // Recorded before the send, so that a failed send hands this page back along with the rest.
    w.asked.push_back(page);
    // Five bytes into a socket whose buffer holds far more: a child that
    // does not take them is gone. Its pages come back at the next collect.
    if (!w.child->send(message, std::chrono::milliseconds(100))) drop(w, dropped_);
}

std::size_t SheetComparers::workers() const {
    return static_cast<std::size_t>(std::ranges::count_if(workers_, [](const auto& w) { return w->child.has_value(); }));
}

// Hands back the unanswered pages in the order asked. The slot stays empty afterwards, so the
// remaining workers or the caller must take them.
void SheetComparers::drop(Worker& worker, std::vector<std::size_t>& returned) {
    returned.insert(returned.end(), worker.asked.begin(), worker.asked.end());
    worker.asked.clear();
    worker.child.reset();  // killed and reaped
}

// Takes in whatever has arrived and parses as many whole answers as it holds. An answer is 7 bytes
// plus its reason: with 12 bytes pending and a reason of 3, one answer uses 10 and 2 wait for the
// next call.
void SheetComparers::read_answers(Worker& worker, std::vector<Answer>& answers, std::vector<std::size_t>& returned) {
    auto got = worker.child->receive();
    if (!got) return drop(worker, returned);
    worker.pending.insert(worker.pending.end(), got->begin(), got->end());
    std::size_t at = 0;
    for (;;) {
        constexpr std::size_t kHead = 4 + 1 + 2;
        if (worker.pending.size() - at < kHead) break;
        std::uint32_t page = 0;
        std::uint16_t length = 0;
        std::memcpy(&page, worker.pending.data() + at, 4);
        // Judged from the head alone, before the reason has arrived. If the worker is dropped,
        // answers already parsed stand, as their pages have left `asked`.
        const std::uint8_t verdict = worker.pending[at + 4];
        std::memcpy(&length, worker.pending.data() + at + 5, 2);
        // Only an answer to the page asked first, in words the program uses.
        if (worker.asked.empty() || page != worker.asked.front() ||
            (verdict != comparer_wire::kSame && verdict != comparer_wire::kApart) ||
            length > comparer_wire::kMaxWhy || (verdict == comparer_wire::kSame && length != 0))
            return drop(worker, returned);
        // `at` has not moved, so the head is read again when the rest arrives.
        if (worker.pending.size() - at < kHead + length) break;
        const auto* why = reinterpret_cast<const char*>(worker.pending.data() + at + kHead);
        answers.push_back({.page = page, .same = verdict == comparer_wire::kSame, .why = std::string(why, length)});
        at += kHead + length;
        worker.asked.pop_front();
        // The next page's time starts now, so it is not charged for the one before it.
        worker.front_since = std::chrono::steady_clock::now();
    }
    worker.pending.erase(worker.pending.begin(), worker.pending.begin() + static_cast<std::ptrdiff_t>(at));
}

// Appends to both lists without clearing them. Pages from workers dropped in earlier calls come
// back first, and with nothing outstanding it returns without waiting.
void SheetComparers::collect(std::chrono::milliseconds limit, std::vector<Answer>& answers,
                             std::vector<std::size_t>& returned) {
    adopt();
    returned.insert(returned.end(), dropped_.begin(), dropped_.end());
    dropped_.clear();
    // Filled in step, so that ready[i] belongs to polled[i].
    std::vector<int> sockets;
    std::vector<Worker*> polled;
    for (auto& w : workers_) {
        if (!w->child || w->asked.empty()) continue;
        sockets.push_back(w->child->socket());
        polled.push_back(w.get());
    }
    if (polled.empty()) return;
    const auto ready = platform::wait_readable(sockets, limit);
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < polled.size(); ++i) {
        Worker& w = *polled[i];
        if (ready[i]) read_answers(w, answers, returned);
        // Checked after reading, so an answer that has arrived counts even if late. A front_since
        // renewed by that read lies after `now`; the difference is then negative and drops nobody.
        if (w.child && !w.asked.empty() && now - w.front_since > kPageTime) drop(w, returned);
    }
}

}  // namespace print
