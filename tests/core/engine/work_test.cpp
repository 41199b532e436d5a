// Background work for the active document through the service: the order
// of the units and the pages a search takes.
#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "core/engine/pdfium_api.h"
#include "core/engine/pdfium_service.h"
#include "pdf_builder.h"
#include "test_support.h"

using namespace engine;
using namespace engine_test;
namespace fs = std::filesystem;

namespace {

// Gives each test a running service, a folder of its own and a five-page file. Replies come to the
// models through executor_, so a test sees them by running it with run_until, not by sleeping.
class WorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fixtures::per_test_dir("tarvok-work-", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        auto started = fixtures::start_service(executor_);
        // Fatal, so that no test goes on with a service that did not start; the error's detail is
        // printed as the reason.
        ASSERT_FALSE(started.error) << started.error->detail;
        service_ = std::move(started.service);
        fixtures::DocSpec doc;
        // Each page holds its number after the word "Page", so a search for "Page" has exactly one
        // hit per page and the hits tell which pages were searched, and in what order.
        for (int i = 0; i < 5; ++i) doc.pages.push_back(fixtures::PageSpec{.lines = {"Page " + std::to_string(i)}});
        file_ = (dir_ / "five.pdf").string();
        ASSERT_TRUE(fixtures::write_pdf(file_, doc));
    }
    void TearDown() override {
        // The fixture lets go of the service before the folder with its documents is removed, and
        // while executor_, which the service was started with, still exists.
        service_.reset();
        fs::remove_all(dir_);
    }

    // Everything sent while the engine lock is held lands in one batch.
    void send_together(RecordingModel& m, std::vector<EngineRequest> requests) {
        {
            std::unique_lock lock(pdfium::engine_mutex());
            for (auto& r : requests) m.send(std::move(r));
        }
    }

    // Looks through every reply the model has kept, not just new ones. A finished search from
    // earlier would end the wait at once, so a test that searches twice with one model must clear
    // its replies in between.
    bool wait_for_done_search(RecordingModel& m) {
        return executor_.run_until([&] {
            for (const auto* hits : m.of<EngineReply::SearchHits>())
                if (hits->done) return true;
            return false;
        });
    }

    // Pages of the hits of each search reply, in order.
    static std::vector<std::vector<std::uint64_t>> hit_pages(const RecordingModel& m) {
        // A reply without hits still adds an empty list, so the result shows how many units a
        // search took even when nothing was found.
        std::vector<std::vector<std::uint64_t>> out;
        for (const auto* reply : m.of<EngineReply::SearchHits>()) {
            std::vector<std::uint64_t> pages;
            for (const auto& hit : reply->hits) pages.push_back(hit.page);
            out.push_back(pages);
        }
        return out;
    }

    ManualExecutor executor_;
    std::shared_ptr<PdfiumService> service_;
    std::string file_;
    fs::path dir_;
};

// One batch asks for every kind of work at once, and the replies must come in the fixed order of
// the list at the end. Waiting for the finished labels is enough, because they are the last unit
// expected.
TEST_F(WorkTest, UnitsComeTilesThumbnailsTextSearchAllTextLabels) {
    auto m = service_->new_model<RecordingModel>();
    // The open comes first, as the other three requests name the document it opens. The view wants
    // thumbnails of pages 0 and 1 but has only page 0 visible, hence two "thumb" entries and a
    // single "text 0" below.
    send_together(*m, {
        EngineRequest{EngineRequest::Open{.path = file_, .document = m->id}},
        EngineRequest{EngineRequest::View{.tiles = {TileKey{.page = 0}, TileKey{.page = 0, .column = 1}},
                                          .visible = {.first = 0, .last = 0},
                                          .thumbnails = {.first = 0, .last = 1},
                                          .document = m->id}},
        EngineRequest{EngineRequest::Search{.query = SearchQuery{.text = "Page"}, .start_page = 0, .document = m->id, .generation = 7}},
        EngineRequest{EngineRequest::ExtractText{.document = m->id, .generation = 3}},
    });
    ASSERT_TRUE(executor_.run_until([&] {
        const auto labels = m->of<EngineReply::PageLabels>();
        return !labels.empty() && labels.back()->done;
    }));
    std::vector<std::string> kinds;
    for (const auto& reply : m->replies) {
        std::visit(
            [&](const auto& r) {
                using T = std::decay_t<decltype(r)>;
                // The branches are chosen at compile time because each reads members that only its
                // own reply type has. A type not listed becomes "other", so an unexpected reply,
                // such as an error, breaks the comparison instead of going unnoticed.
                if constexpr (std::is_same_v<T, EngineReply::Opened>) kinds.push_back("open");
                else if constexpr (std::is_same_v<T, EngineReply::Tile>) kinds.push_back("tile");
                else if constexpr (std::is_same_v<T, EngineReply::Thumbnail>) kinds.push_back("thumb " + std::to_string(r.page));
                else if constexpr (std::is_same_v<T, EngineReply::PageText>) kinds.push_back("text " + std::to_string(r.page));
                else if constexpr (std::is_same_v<T, EngineReply::SearchHits>) kinds.push_back("search " + std::to_string(r.hits.size()));
                else if constexpr (std::is_same_v<T, EngineReply::TextBatch>) kinds.push_back("all " + std::to_string(r.pages.size()));
                else if constexpr (std::is_same_v<T, EngineReply::PageLabels>) kinds.push_back("labels " + std::to_string(r.labels.size()));
                else kinds.push_back("other");
            },
            reply.kind);
    }
    // The 612-point page is two tiles wide at scale 1; the file has no labels.
    const std::vector<std::string> expected = {"open",     "tile",     "tile",     "thumb 0", "thumb 1", "text 0",
                                               "search 2", "search 2", "search 1", "all 5",   "labels 0"};
    // Comparing the whole list checks counts as well as order: the five pages are searched in
    // units of two, two and one, while the text of the whole document comes as one batch of five.
    EXPECT_EQ(kinds, expected);
}

// A search goes outward from its start page, taking the nearer page before it first: from page 2
// the order is 2, 1, 3, 0, 4. When one side runs out, the rest follows on the other side. Two
// pages make a unit, so the five pages end with a unit of one.
TEST_F(WorkTest, SearchCursorAroundTheStartAndClamped) {
    struct Case {
        std::uint64_t start;
        std::vector<std::vector<std::uint64_t>> units;
    };
    const Case cases[] = {
        {0, {{0, 1}, {2, 3}, {4}}},
        {2, {{2, 1}, {3, 0}, {4}}},
        {4, {{4, 3}, {2, 1}, {0}}},
        {99, {{4, 3}, {2, 1}, {0}}},  // past the end: from the last page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        auto m = service_->new_model<RecordingModel>();
        m->send(EngineRequest::Open{.path = file_, .document = m->id});
        ASSERT_TRUE(executor_.run_until([&] { return !m->of<EngineReply::Opened>().empty(); }));
        m->send(EngineRequest::Search{.query = SearchQuery{.text = "Page"}, .start_page = c.start, .document = m->id, .generation = 1});
        // The view is what makes this document the one worked for. It has no visible pages, so it
        // adds no page text to the search.
        m->send(EngineRequest::View{.visible = PageRange::none(), .document = m->id});
        ASSERT_TRUE(wait_for_done_search(*m));
        EXPECT_EQ(hit_pages(*m), c.units);
        const auto replies = m->of<EngineReply::SearchHits>();
        // Must be fatal, since back() on an empty list is undefined. Only the last unit may say
        // done; a done sent sooner would end the wait with pages still to search.
        ASSERT_FALSE(replies.empty());
        EXPECT_TRUE(replies.back()->done);
        for (std::size_t i = 0; i + 1 < replies.size(); ++i) EXPECT_FALSE(replies[i]->done);
        m->send(EngineRequest::Close{.document = m->id});
    }
}

// A broken pattern is not an error reply: the search takes its usual units and finishes, with no
// hits in any of them. A caller waiting for done is therefore never left hanging.
TEST_F(WorkTest, RegexSearchThatDoesNotCompileSearchesEveryPageWithoutHits) {
    auto m = service_->new_model<RecordingModel>();
    m->send(EngineRequest::Open{.path = file_, .document = m->id});
    ASSERT_TRUE(executor_.run_until([&] { return !m->of<EngineReply::Opened>().empty(); }));
    m->send(EngineRequest::Search{.query = SearchQuery{.text = "Pa(ge", .regex = true}, .start_page = 1, .document = m->id, .generation = 4});
    m->send(EngineRequest::View{.visible = PageRange::none(), .document = m->id});
    ASSERT_TRUE(wait_for_done_search(*m));
    EXPECT_EQ(hit_pages(*m), (std::vector<std::vector<std::uint64_t>>{{}, {}, {}}));

    // Without this the finished replies of the first search would satisfy the next wait before the
    // second search had run.
    m->replies.clear();
    // No new view is needed, as the one sent above still makes this the document worked for. The
    // lower-case "page" finds "Page 1" because match_case is not set, and from page 1 the order is
    // 1, 0, 2, 3, 4.
    m->send(EngineRequest::Search{.query = SearchQuery{.text = "page \\d", .regex = true}, .start_page = 1, .document = m->id, .generation = 5});
    ASSERT_TRUE(wait_for_done_search(*m));
    EXPECT_EQ(hit_pages(*m), (std::vector<std::vector<std::uint64_t>>{{1, 0}, {2, 3}, {4}}));
    for (const auto* reply : m->of<EngineReply::SearchHits>()) EXPECT_EQ(reply->generation, 5u);
}

// Each case leaves one kind of work unfinished in the shown document, lets another document open,
// and then expects the shown work to reach its end without a further view.
TEST_F(WorkTest, ShownDocumentsWorkGoesOnAfterAnotherDocumentOpensWithItsPassword) {
    // A tab behind the shown one opens its file (a password typed into its
    // prompt): no view of the shown tab follows, yet its work must end.
    const std::string plain = (dir_ / "plain.pdf").string();
    const std::string locked = (dir_ / "locked.pdf").string();
    ASSERT_TRUE(fixtures::write_pdf(plain, {fixtures::PageSpec{.lines = {"Behind"}}, fixtures::PageSpec{}}));
    // Needs the qpdf program on the path. "secret" is the password for opening, "owner" the one
    // for permissions, and 256 the key length. The single quotes keep the shell from splitting
    // paths that contain spaces.
    ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + plain + "' '" + locked + "'").c_str()), 0);

    std::vector<TileKey> tiles;
    for (std::uint64_t page = 0; page < 5; ++page) tiles.push_back(TileKey{.page = page});
    using Ended = std::function<bool(const RecordingModel&)>;
    // A view and perhaps a search for the shown document, with the test that tells when that work
    // has ended. The first three cases want one reply for each of the five pages, the search its
    // done mark.
    struct Case {
        const char* name;
        EngineRequest::View view;
        bool search;
        Ended ended;
    };
    const Case cases[] = {
        {"tiles", {.tiles = tiles, .visible = PageRange::none()}, false,
         [](const RecordingModel& m) { return m.of<EngineReply::Tile>().size() == 5; }},
        {"thumbnails", {.visible = PageRange::none(), .thumbnails = {.first = 0, .last = 4}}, false,
         [](const RecordingModel& m) { return m.of<EngineReply::Thumbnail>().size() == 5; }},
        {"page text", {.visible = {.first = 0, .last = 4}}, false,
         [](const RecordingModel& m) { return m.of<EngineReply::PageText>().size() == 5; }},
        {"search", {.visible = PageRange::none()}, true,
         [](const RecordingModel& m) {
             const auto hits = m.of<EngineReply::SearchHits>();
             return !hits.empty() && hits.back()->done;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = service_->new_model<RecordingModel>();
        auto behind = service_->new_model<RecordingModel>();
        shown->send(EngineRequest::Open{.path = file_, .document = shown->id});
        // The labels are the last work of opening and come without any view. Once they are done
        // nothing is left for this document, so the thread is idle when the lock is taken below.
        ASSERT_TRUE(executor_.run_until([&] {
            const auto labels = shown->of<EngineReply::PageLabels>();
            return !labels.empty() && labels.back()->done;
        }));
        {
            // The thread, idle until now, serves the view and stalls in its
            // first unit; the open comes in the next batch, so it is served
            // after the view with the shown tab's work barely begun.
            std::unique_lock lock(pdfium::engine_mutex());
            EngineRequest::View view = c.view;
            view.document = shown->id;
            shown->send(std::move(view));
            if (c.search)
                shown->send(EngineRequest::Search{
                    .query = SearchQuery{.text = "Page"}, .start_page = 0, .document = shown->id, .generation = 1});
            // Sending the open before the thread is seen waiting could put it in the same batch as
            // the view, and the case would no longer test an open that arrives in the middle of
            // the work.
            ASSERT_TRUE(a_thread_waits_for(lock, 10s));
            behind->send(EngineRequest::Open{.path = locked, .password = "secret", .document = behind->id});
        }
        // The opened document's own work is done, and the shown one's ends.
        EXPECT_TRUE(executor_.run_until([&] {
            const auto labels = behind->of<EngineReply::PageLabels>();
            return !labels.empty() && labels.back()->done;
        }));
        // Exactly one Opened reply shows that the password was accepted; labels alone would not
        // tell how often the file was opened.
        ASSERT_EQ(behind->of<EngineReply::Opened>().size(), 1u);
        EXPECT_TRUE(executor_.run_until([&] { return c.ended(*shown); }));
        shown->send(EngineRequest::Close{.document = shown->id});
        behind->send(EngineRequest::Close{.document = behind->id});
    }
}

// Three views are sent under the lock: the first occupies the thread, the other two wait together.
// The document of the last one must be served, whatever the order of the ids.
TEST_F(WorkTest, TheLatestViewOfABatchIsTheDocumentWorkedFor) {
    // A tab switch while the thread is busy: the tab left sends its view
    // once more, then the tab shown sends its own, and both wait in one
    // batch. The shown tab's document has the lower id, so the order of the
    // documents is not the order of the views.
    auto shown = service_->new_model<RecordingModel>();
    auto left = service_->new_model<RecordingModel>();
    // The documents are opened one at a time and each is waited for, so no opening work is left to
    // mix with the views below.
    for (RecordingModel* m : {shown.get(), left.get()}) {
        m->send(EngineRequest::Open{.path = file_, .document = m->id});
        ASSERT_TRUE(executor_.run_until([&] {
            const auto labels = m->of<EngineReply::PageLabels>();
            return !labels.empty() && labels.back()->done;
        }));
    }
    const std::vector<TileKey> tiles{TileKey{.page = 0}, TileKey{.page = 1}};
    {
        // The thread takes the left tab's view and stalls in its first tile.
        std::unique_lock lock(pdfium::engine_mutex());
        left->send(EngineRequest::View{.tiles = tiles, .visible = {.first = 0, .last = 1}, .document = left->id});
        ASSERT_TRUE(a_thread_waits_for(lock, 10s));
        // Repeats the view already being served, so the waiting batch holds a view for each
        // document and the thread has to choose between them.
        left->send(EngineRequest::View{.tiles = tiles, .visible = {.first = 0, .last = 1}, .document = left->id});
        // Sent last, so it must win. Walking the batch by document id would end on the left tab,
        // whose id is higher, and these tiles would never be drawn.
        shown->send(EngineRequest::View{.tiles = tiles, .visible = {.first = 0, .last = 1}, .document = shown->id});
    }
    // No later view comes: the shown tab's tiles come all the same.
    EXPECT_TRUE(executor_.run_until([&] { return shown->of<EngineReply::Tile>().size() == tiles.size(); }, 60s));
    shown->send(EngineRequest::Close{.document = shown->id});
    left->send(EngineRequest::Close{.document = left->id});
}

}  // namespace
