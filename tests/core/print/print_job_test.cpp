/*
 * Runs whole print jobs against a fake printer and a fake page source that write to one log, and
 * compares that log line by line. A job either renders its pages in bands or builds a PDF and
 * sends it in parts, and the tests fix when it changes from the second way to the first. They also
 * pin down when progress is counted, when the cancel flag is read, and which failures abort the
 * document. Hooks and failure points in the log let a test step in at an exact line of the run.
 */
#include "core/print/print_job.h"

#include <gtest/gtest.h>

#include "fake_backend.h"

namespace {

using print_test::FakeBackend;
using print_test::FakeSource;
using Lines = std::vector<std::string>;

// One job with its printer, source, settings and recorded progress. By default it prints pages 0
// and 2 of a source with three pages, so a test changes just what it is about before calling
// run().
struct Job {
    FakeBackend backend;
    // The source is built from the backend's log, so backend has to be declared before it: members
    // are initialised in the order of their declaration.
    FakeSource source{backend.log};
    print::JobSpec spec{.printer = "p", .settings = {1}, .pages = {0, 2}, .document_name = "doc.pdf"};
    std::atomic<bool> cancel{false};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;

    Job() { source.pages = {{0, {}}, {1, {}}, {2, {}}}; }
    print::JobResult run() {
        // The cancel flag is handed over as the live atomic, so a change made by a log hook in the
        // middle of the run is seen. Progress is kept as pairs of done and total.
        return print::run_job(backend, source, spec, cancel,
                              [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); });
    }
    const Lines& log() const { return backend.log.lines; }
};

TEST(PrintJob, BitmapModePrintsEachPageInBandsAndReportsIt) {
    Job job;
    job.spec.pages = {2, 0, 2};  // repeats print again
    ASSERT_TRUE(job.run());
    // 2400 × 3105 at 300 dpi: one band of 1747 rows and one of the rest.
    const Lines page = {"start_page", "band 0+1747 -> 0..1747", "band 1747+1358 -> 1747..3105", "end_page"};
    Lines expected = {"start p doc.pdf"};
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), page.begin(), page.end());
    expected.push_back("end");
    EXPECT_EQ(job.log(), expected);
    // Progress counts sheets and not distinct pages, so page 2 printed twice makes the total 3.
    EXPECT_EQ(job.progress, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST(PrintJob, AnEmptyPageListEndsAnEmptyDocument) {
    Job job;
    job.spec.pages = {};
    // A job without pages is no error: the document is opened and closed with nothing between.
    ASSERT_TRUE(job.run());
    EXPECT_EQ(job.log(), (Lines{"start p doc.pdf", "end"}));
}

TEST(PrintJob, DirectModeOnlyForTheUnchangedFileOfAPdfPrinter) {
    Job job;
    job.backend.takes_pdf = true;
    job.spec.file_unchanged = true;
    // The view's turn goes with each sheet.
    job.spec.rotation = 3;
    ASSERT_TRUE(job.run());
    // The sheets are all added before the first PDF bytes go out, and r3 on both shows the
    // rotation reaching each.
    EXPECT_EQ(job.log(), (Lines{"start p doc.pdf", "add 0 r3", "add 2 r3", "pdf 0", "pdf 2", "end"}));
    EXPECT_EQ(job.progress.size(), 2u);

    for (auto [unchanged, pdf, opens] : {std::tuple{false, true, true}, {true, false, true}, {true, true, false}}) {
        Job bitmap;
        bitmap.spec.file_unchanged = unchanged;
        bitmap.backend.takes_pdf = pdf;
        bitmap.source.direct_opens = opens;
        ASSERT_TRUE(bitmap.run());
        EXPECT_EQ(bitmap.log()[1], "start_page");
    }
}

TEST(PrintJob, CancelBetweenPagesAbortsBeforeTheNextPage) {
    Job job;
    // The hook runs while the job is writing its log, so the flag goes up right after the first
    // page has ended and before the second begins.
    job.backend.log.on_line = [&](const std::string& line) {
        if (line == "end_page") job.cancel = true;
    };
    // A cancelled job still counts as a success in its result, and the abort shows in the log
    // alone.
    ASSERT_TRUE(job.run());
    EXPECT_EQ(job.log().back(), "abort");
    EXPECT_EQ(std::count(job.log().begin(), job.log().end(), "start_page"), 1);
    EXPECT_EQ(job.progress.size(), 1u);
}

TEST(PrintJob, CancelBetweenBandsAbortsBeforeTheNextBand) {
    Job job;
    job.backend.log.on_line = [&](const std::string& line) {
        if (line.starts_with("band")) job.cancel = true;
    };
    ASSERT_TRUE(job.run());
    EXPECT_EQ(job.log(), (Lines{"start p doc.pdf", "start_page", "band 0+1747 -> 0..1747", "abort"}));
    // The page was cut off between its bands, so it is not counted and has no end_page.
    EXPECT_TRUE(job.progress.empty());
}

TEST(PrintJob, EachFailureHasItsKindAndAbortsTheDocument) {
    using K = print::PrintError;
    // Each row breaks one thing in a fresh job. The kind says where it broke: Printer for the
    // document or its metrics, Render for a page or its pixels, Spool for what is being sent,
    // Other for a page index of 2147483648, one more than a 32-bit int holds.
    const struct {
        const char* name;
        std::function<void(Job&)> arrange;
        K kind;
        // No abort is expected when the document did not start, nor when the closing call itself
        // fails. In the other rows the document is open and must be given up.
        bool aborted;
    } cases[] = {
        {"no document", [](Job& j) { j.backend.start_fails = true; }, K::Printer, false},
        {"no printable area", [](Job& j) { j.backend.job_metrics.printable_height = 0; }, K::Printer, true},
        {"index past int", [](Job& j) { j.spec.pages = {2'147'483'648ull}; }, K::Other, true},
        {"page does not load", [](Job& j) { j.spec.pages = {0, 7}; }, K::Render, true},
        {"zero-size page", [](Job& j) { j.source.pages[2].height = 0; }, K::Render, true},
        {"no band bitmap", [](Job& j) { j.source.bitmap_fails = true; }, K::Render, true},
        {"pixels unreadable", [](Job& j) { j.source.pixels_fail = true; }, K::Render, true},
        {"start page", [](Job& j) { j.backend.log.fail_at = "start_page"; }, K::Spool, true},
        {"band", [](Job& j) { j.backend.log.fail_at = "band 0+1747 -> 0..1747"; }, K::Spool, true},
        {"end page", [](Job& j) { j.backend.log.fail_at = "end_page"; }, K::Spool, true},
        {"end", [](Job& j) { j.backend.log.fail_at = "end"; }, K::Spool, false},
        {"pdf", [](Job& j) {
             j.backend.takes_pdf = j.spec.file_unchanged = true;
             // A part of the PDF that fails while being sent ends the job with an error. It does
             // not go over to bitmaps as a failed build step does.
             j.backend.log.fail_at = "pdf 0";
         }, K::Spool, true},
    };
    for (const auto& c : cases) {
        Job job;
        c.arrange(job);
        const auto result = job.run();
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.kind) << c.name;
        // The count is compared exactly, so a second abort for the same document would fail as
        // well.
        EXPECT_EQ(std::count(job.log().begin(), job.log().end(), "abort"), c.aborted ? 1 : 0) << c.name;
    }
}

// Direct mode counts a sheet once its bytes have gone, the last only with
// the whole file, and reads the cancel flag between the build's steps and
// before every part of the file.
TEST(PrintJob, DirectModeCountsWhatIsSentAndCancelsAnywhere) {
    // The five bytes over three parts keep the size from being a whole number of parts, so short
    // pieces are tested too.
    const std::size_t size = 3 * print::kPdfPart + 5;
    const std::string part = std::to_string(print::kPdfPart);
    const auto direct = [&](Job& job) {
        job.backend.takes_pdf = job.spec.file_unchanged = true;
        job.backend.log.pdf_size = size;
    };
    {
        Job job;
        direct(job);
        // The job is run without Job::run() here, as the callback has to note how many bytes had
        // gone at each count and not the count itself.
        std::vector<std::size_t> sent_at;  // bytes gone at each progress
        ASSERT_TRUE(print::run_job(job.backend, job.source, job.spec, job.cancel,
                                   [&](std::uint64_t, std::uint64_t) { sent_at.push_back(job.backend.log.pdf.size()); }));
        // With two sheets the first is counted at half the file. Parts are cut at that mark: one
        // full part, the rest of the half, then another full part and the rest, so no part reaches
        // across it.
        const std::size_t half = size / 2;
        EXPECT_EQ(job.log(), (Lines{"start p doc.pdf", "add 0 r0", "add 2 r0", "pdf " + part,
                                    "pdf " + std::to_string(half - print::kPdfPart), "pdf " + part,
                                    "pdf " + std::to_string(size - half - print::kPdfPart), "end"}));
        EXPECT_EQ(sent_at, (std::vector<std::size_t>{half, size}));
    }
    {
        Job job;
        direct(job);
        job.spec.pages = {0, 1, 2};
        // The flag goes up while the second of three sheets is added, so the third is not added
        // and no byte of the file is sent.
        job.backend.log.on_line = [&](const std::string& line) {
            if (line == "add 1 r0") job.cancel = true;
        };
        ASSERT_TRUE(job.run());
        EXPECT_EQ(job.log(), (Lines{"start p doc.pdf", "add 0 r0", "add 1 r0", "abort"}));
        EXPECT_TRUE(job.progress.empty());
    }
    {
        Job job;
        direct(job);
        // The flag goes up with the first part, and the abort comes before the second. Less than
        // half the file has gone, so no sheet is counted.
        job.backend.log.on_line = [&](const std::string& line) {
            if (line.starts_with("pdf")) job.cancel = true;
        };
        ASSERT_TRUE(job.run());
        EXPECT_EQ(job.log(), (Lines{"start p doc.pdf", "add 0 r0", "add 2 r0", "pdf " + part, "abort"}));
        EXPECT_TRUE(job.progress.empty());
    }
}

// A sheet that would not look as the page's bitmaps do, a build step that
// fails and a PDF that fails before its first byte each send the whole job
// as bitmaps, as nothing went out; the count moves with each page that the
// bitmaps send.
TEST(PrintJob, ADirectJobStoppedBeforeItsFirstByteGoesAsBitmaps) {
    const Lines page = {"start_page", "band 0+1747 -> 0..1747", "band 1747+1358 -> 1747..3105", "end_page"};
    const struct {
        const char* name;
        std::function<void(Job&)> arrange;
        // The lines the direct attempt leaves behind before the bitmaps start. None is a pdf line,
        // which is what still allows the change.
        Lines direct;
    } cases[] = {
        {"unlike its bitmaps", [](Job& j) { j.backend.log.bitmaps_at = "add 3 r0"; },
         {"add 0 r0", "add 1 r0", "add 2 r0", "add 3 r0 gives way to bitmaps"}},
        {"a build step fails", [](Job& j) { j.backend.log.fail_at = "add 1 r0"; }, {"add 0 r0", "add 1 r0"}},
        {"the PDF fails", [](Job& j) { j.backend.log.pdf_fails = true; },
         {"add 0 r0", "add 1 r0", "add 2 r0", "add 3 r0", "add 4 r0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        job.backend.takes_pdf = job.spec.file_unchanged = true;
        job.source.pages = {{0, {}}, {1, {}}, {2, {}}, {3, {}}, {4, {}}};
        job.spec.pages = {0, 1, 2, 3, 4};
        c.arrange(job);
        ASSERT_TRUE(job.run());
        // The start line is expected once: the bitmaps go into the document already open, without
        // an abort or a second start.
        Lines expected = {"start p doc.pdf"};
        expected.insert(expected.end(), c.direct.begin(), c.direct.end());
        // All five pages are printed from the first on, including those the direct attempt had
        // already added.
        for (int i = 0; i < 5; ++i) expected.insert(expected.end(), page.begin(), page.end());
        expected.push_back("end");
        EXPECT_EQ(job.log(), expected);
        // The count runs from 1 to 5 without a repeat, so the sheets added in the failed attempt
        // were not counted.
        EXPECT_EQ(job.progress,
                  (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    }
}

// A printer that drops the document is noticed after the page that was
// being sent, not at the end of the job; in direct mode after the sheet
// whose bytes reach kPdfAskEvery, or at the end of a file of small pages.
TEST(PrintJob, APrinterThatGoesAwayStopsTheJobWithinAPage) {
    // In the direct row each of the three sheets brings exactly kPdfAskEvery bytes, so the first
    // question comes after sheet one. The small file stays at 3000 bytes in all and is asked about
    // at its end.
    const struct {
        const char* name;
        bool pdf;
        std::size_t pdf_size;
        std::size_t sent;  // before the printer is found gone
        // In the bitmap row the page has been sent but is not counted, as the printer is asked
        // first. The small file has two sheets counted and the third held back, since the last
        // needs the whole file accepted.
        std::size_t counted;
    } cases[] = {
        {"bitmap", false, 0, 0, 0},
        {"direct", true, 3 * print::kPdfAskEvery, print::kPdfAskEvery, 1},
        {"direct, small pages", true, 3 * 1000, 3 * 1000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        job.backend.takes_pdf = job.spec.file_unchanged = c.pdf;
        job.backend.log.pdf_size = c.pdf_size;
        job.spec.pages = {0, 1, 2};
        // With 0 the printer is found gone at the first question, so the rows show when that
        // question comes.
        job.backend.log.wanted_for = 0;
        const auto result = job.run();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), print::PrintError::Spool);
        EXPECT_EQ(job.log().back(), "abort");
        EXPECT_EQ(job.progress.size(), c.counted);
        if (c.pdf) {
            EXPECT_EQ(job.backend.log.pdf.size(), c.sent);
        } else {
            EXPECT_EQ(std::count(job.log().begin(), job.log().end(), "end_page"), 1);
        }
    }
}

TEST(PrintJob, AQuarterTurnFitsTheSwappedPage) {
    Job job;
    job.spec.pages = {0};
    job.spec.rotation = 1;
    // The page is fitted after its sides are swapped, so its second band holds 1854 - 1747 = 107
    // rows instead of 1358.
    ASSERT_TRUE(job.run());
    // 792 × 612 points on 2400 × 3150: 2400 × 1854.
    EXPECT_EQ(job.log()[3], "band 1747+107 -> 1747..1854");
}

// A turned sheet lays every page a quarter round on the fed paper: the turn
// adds to the view's rotation, the page is fitted that way round, and it
// always goes out as bands (a PDF's pages would keep their own way round).
TEST(PrintJob, APageTurnAddsToTheRotationAndKeepsToBitmaps) {
    const Lines upright = {"band 0+1747 -> 0..1747", "band 1747+1358 -> 1747..3105"};
    const Lines across = {"band 0+1747 -> 0..1747", "band 1747+107 -> 1747..1854"};
    struct Row {
        std::uint8_t rotation, turn, rendered;
        // A reference to one of the two lists above, which live until the test ends and so outlast
        // the rows.
        const Lines& bands;
    };
    // The rendered rotation is the sum of both turns modulo 4: 1 + 3 gives 0, and 3 + 3 gives 2.
    // An odd result swaps the sides and needs the across bands, an even one the upright bands.
    for (const Row& row : {Row{0, 3, 3, across}, Row{0, 1, 1, across}, Row{1, 3, 0, upright}, Row{3, 3, 2, upright},
                           Row{2, 0, 2, upright}}) {
        SCOPED_TRACE(testing::Message() << int(row.rotation) << " + " << int(row.turn));
        Job job;
        job.spec.pages = {0};
        job.spec.rotation = row.rotation;
        job.spec.file_unchanged = true;
        // With a turn the printer takes PDF and the file is unchanged, so the turn alone keeps the
        // job to bitmaps. The row without a turn has to switch PDF off to get there.
        job.backend.takes_pdf = row.turn != 0;
        job.backend.page_turn = row.turn;
        ASSERT_TRUE(job.run());
        EXPECT_EQ(job.log(), (Lines{"start p doc.pdf", "start_page", row.bands[0], row.bands[1], "end_page", "end"}));
        // Two entries for one page, as the source is asked once per band and both bands must be
        // drawn the same way round.
        EXPECT_EQ(job.source.rotations, (std::vector<std::uint8_t>{row.rendered, row.rendered}));
    }
}

}  // namespace
