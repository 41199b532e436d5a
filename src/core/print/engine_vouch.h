#pragma once
// The engine's own word on a direct job: the job's PDF, as written, opened
// by the engine from memory, and each distinct page's sheet drawn by it
// beside its drawing of the page on screen at the same place. Pixels
// apart, in colour, and the job goes as bitmaps: whatever byte, key or
// reference the structure library read otherwise than the engine, the
// engine sees it here. The allowances, where the engine's single-precision
// products round apart (see engine_vouch.cpp): a glyph or an edge one pixel
// over, a level either way in a channel, and a few lone pixels. Render
// thread only; with `split_with`, the pages go to comparer processes
// (sheet_comparers.h), which run this same comparison with an engine each,
// and this thread compares only those left to it or late.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_scopers.h"
#include "core/print/print_job.h"

namespace print {

class SheetComparers;
class PdfFeed;
struct ComparerSource;

// How the engine draws a page for print: bitmap mode's bands and the
// comparison below alike, BGRA onto opaque white, with annotations and the
// engine's printing flag.
inline constexpr int kFormatBgra = 4;
inline constexpr unsigned long kOpaqueWhite = 0xFFFFFFFF;
inline constexpr int kPrintFlags = 0x801;

// The job's PDF as written, in pieces, each with the count of the first
// sheets whose bytes it completes; kept for the engine's reading and then
// sent as it is.
struct HeldPiece {
    std::vector<std::uint8_t> bytes;
    std::uint64_t sheets = 0;
};

class EngineVouch {
public:
    // Non-owning: `shown` (the document on screen) outlives this. `sheets`
    // are the job's, in order. The job's PDF comes later (`read`); until
    // then `draw_ahead` draws the pages on screen where their sheets will
    // put them, while the job's thread builds the PDF.
    EngineVouch(const engine::EngineDocument& shown, std::vector<SheetPage> sheets);
    // The same with the PDF at once.
    EngineVouch(const engine::EngineDocument& shown, std::span<const HeldPiece> pdf, std::vector<SheetPage> sheets);
    ~EngineVouch();
    EngineVouch(const EngineVouch&) = delete;
    EngineVouch& operator=(const EngineVouch&) = delete;

    // Draws the next distinct page on screen at its placement and keeps
    // the drawing, within kAheadBytes; false when none is left to draw or
    // the budget is spent (the rest are drawn as they are compared), or
    // the comparers draw them.
    bool draw_ahead();
    // The same for one page (a comparer's lane).
    bool draw_ahead_of(std::size_t distinct);

    // Lets comparer processes take pages, when the job has enough of
    // them: started now, so that they are ready once the PDF is. This
    // thread then draws none ahead: it hands pages out, and compares only
    // those left to it or late.
    void split_with(const ComparerSource& source);
    // Where the job's thread may write the PDF as it is made, for the
    // comparers; null without them.
    std::shared_ptr<PdfFeed> pdf_feed() const;
    // How many distinct pages, in sheet order, the judge has found fit:
    // the comparers draw ahead their lanes' pages among them.
    void admit(std::size_t pages);
    // Whether admit() still reaches comparers that wait for it.
    bool hears_admissions() const { return comparers_ && !opened_; }

    // The job's PDF as written: non-owning, outlives this, no longer
    // changes.
    void read(std::span<const HeldPiece> pdf);
    void read_pieces(std::vector<std::span<const std::uint8_t>> pieces);

    enum class Step : std::uint8_t { More, Equal, Differs };
    // Opens the job's PDF on the first call, then gives one distinct
    // page's verdict a call, in order: compared here (one page a call at
    // most), or by a comparer process (waiting at most kWait for it).
    Step step();
    static constexpr auto kWait = std::chrono::milliseconds(20);

    // Opens the job's PDF, once; false when the engine does not.
    bool open_pdf();
    // Compares distinct page `distinct` here, opening the PDF first if need
    // be; false, with refusal(), when the engine draws it apart.
    bool compare(std::size_t distinct);
    std::size_t distinct_pages() const { return firsts_.size(); }
    // Verdicts that came from comparer processes.
    std::size_t compared_apart() const { return by_workers_; }

    // Distinct pages compared so far.
    std::size_t compared() const { return next_; }
    // The distinct page, in sheet order, that is drawn ahead next (those
    // before it drawn or tried, or another lane's), and the pages whose
    // drawing the comparison took as it was.
    std::size_t drawn_ahead() const { return ahead_next_; }
    std::size_t ahead_taken() const { return ahead_taken_; }

    // Why the last Differs, a short phrase for tests and logs.
    const std::string& refusal() const { return refusal_; }

    // Sheets are drawn at this many pixels per inch: enough for a glyph,
    // a stroke or a colour read otherwise to show.
    static constexpr float kDpi = 50;
    // The most the drawings made ahead keep: some 70 A4 pages.
    static constexpr std::size_t kAheadBytes = std::size_t{48} << 20;

    // One drawing of a page on screen, kept for its sheet's comparison.
    struct Drawing;

private:
    struct Verdict {
        enum class Where : std::uint8_t { Open, Asked, HereOnly, Known };
        Where where = Where::Open;
        bool same = false;
        std::string why;
        std::chrono::steady_clock::time_point asked;
    };
    void hand_out(std::chrono::milliseconds limit);
    std::optional<std::size_t> next_open(std::size_t lane);
    bool open();
    bool same(std::size_t sheet_index, Drawing* ahead);
    Step refuse(std::string why);
    bool apart(std::string why);

    const engine::EngineDocument& shown_;
    std::vector<std::span<const std::uint8_t>> pdf_;
    std::vector<std::uint64_t> starts_;  // each piece's offset
    std::uint64_t size_ = 0;
    std::vector<SheetPage> sheets_;
    std::vector<std::size_t> firsts_;  // the first sheet of each distinct page
    std::vector<std::unique_ptr<Drawing>> ahead_;  // by distinct page, null where none was made
    std::size_t ahead_next_ = 0;
    // With comparers: comparer k draws and compares lane k first (every
    // `lanes_`-th page from page k); each lane's next page not yet taken,
    // and the last not yet taken.
    std::size_t lanes_ = 1;
    std::vector<std::size_t> lane_next_;
    std::size_t back_ = 0;
    std::size_t ahead_bytes_ = 0;
    std::vector<std::uint8_t> expected_, got_;  // the drawings compared, kept for the next
    std::size_t ahead_taken_ = 0;
    std::size_t next_ = 0;
    bool opened_ = false;
    engine::pdfium::FPDF_FILEACCESS access_{};
    engine::ScopedDocument job_;
    std::string refusal_;
    std::unique_ptr<SheetComparers> comparers_;
    std::vector<Verdict> verdicts_;  // by distinct page, once opened
    std::size_t by_workers_ = 0;
};

}  // namespace print
