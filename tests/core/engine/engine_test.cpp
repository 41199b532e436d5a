// The engine driven through the service with the real library and files
// made by the tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/engine/engine_document.h"
#include "core/engine/pdfium_api.h"
#include "core/engine/pdfium_service.h"
#include "pdf_builder.h"
#include "service_test.h"
#include "test_support.h"

using namespace engine;
using namespace engine_test;
namespace fs = std::filesystem;

namespace {

class EngineTest : public fixtures::ServiceTest {
protected:
    EngineTest() : ServiceTest("tarvok-engine-") {}

    std::shared_ptr<RecordingModel> model() { return service_->new_model<RecordingModel>(); }

    // Opens and waits for the answer; null when the open failed.
    const EngineReply::Opened* open(RecordingModel& m, const std::string& file,
                                    std::optional<std::string> password = std::nullopt,
                                    std::uint64_t initial_page = 0) {
        const std::size_t before = m.replies.size();
        m.send(EngineRequest::Open{.path = file, .password = std::move(password), .document = m.id, .initial_page = initial_page});
        EXPECT_TRUE(executor_.run_until([&] {
            for (std::size_t i = before; i < m.replies.size(); ++i) {
                const auto& k = m.replies[i].kind;
                if (std::holds_alternative<EngineReply::Opened>(k) || std::holds_alternative<EngineReply::OpenFailed>(k))
                    return true;
            }
            return false;
        }));
        for (std::size_t i = before; i < m.replies.size(); ++i)
            if (auto* o = std::get_if<EngineReply::Opened>(&m.replies[i].kind)) return o;
        return nullptr;
    }

    std::optional<OpenErrorKind> open_error(RecordingModel& m, const std::string& file,
                                            std::optional<std::string> password = std::nullopt) {
        if (open(m, file, std::move(password))) return std::nullopt;
        return m.of<EngineReply::OpenFailed>().back()->kind;
    }

    // Holds the engine lock so that the render thread stalls inside its
    // next call; everything sent meanwhile lands in one batch.
    class Stall {
    public:
        Stall(EngineTest& test) : lock_(pdfium::engine_mutex()) {
            // Gives the thread something to stall on, and waits until it
            // does: a thread still draining the channel would take the
            // first of the requests sent next into this open's batch.
            test.stall_model_ = test.model();
            test.stall_model_->send(EngineRequest::Open{.path = test.plain_file(), .document = test.stall_model_->id});
            if (!a_thread_waits_for(lock_, std::chrono::seconds(120)))
                ADD_FAILURE() << "the render thread never waited for the engine lock";
        }

    private:
        std::unique_lock<std::recursive_mutex> lock_;
    };

    std::string plain_file() {
        if (plain_.empty()) {
            fixtures::DocSpec doc;
            doc.pages = {fixtures::PageSpec{.lines = {"Hello"}}, fixtures::PageSpec{.width = 300, .height = 400, .lines = {"Two"}},
                         fixtures::PageSpec{.lines = {"Three"}}};
            plain_ = write("plain.pdf", doc);
        }
        return plain_;
    }

    std::shared_ptr<RecordingModel> stall_model_;
    std::string plain_;
};

bool run(const char* command) { return std::system(command) == 0; }

}  // namespace

TEST_F(EngineTest, ModelsGetIncreasingIds) {
    auto a = model();
    auto b = model();
    b.reset();
    auto c = model();
    EXPECT_EQ(a->id, 0u);
    EXPECT_EQ(c->id, 2u);
}

TEST_F(EngineTest, OpenReportsDocumentInformation) {
    fixtures::DocSpec doc;
    doc.pages = {fixtures::PageSpec{.lines = {"One"}}, fixtures::PageSpec{.width = 842, .height = 595},
                 fixtures::PageSpec{}, fixtures::PageSpec{}};
    doc.title = "  Grüße \xE2\x80\x83";
    doc.author = "Ann Author";
    doc.creation_date = "D:20240102030405+01'00'";
    doc.version = "1.4";
    doc.labels = {{.first_page = 0, .style = "r"}, {.first_page = 2, .style = "D", .prefix = "A-", .start = 7}};
    doc.outline = {{.title = "Intro", .page = 0, .children = {{.title = "Deep", .page = 1, .children = {{.title = "Deeper", .page = 3}}}}},
                   {.title = "   ", .children = {{.title = "Orphan", .page = 2}}},
                   {.title = "Nowhere"}};
    const std::string file = write("info.pdf", doc);
    auto m = model();
    const auto* opened = open(*m, file, std::nullopt, 1);
    ASSERT_TRUE(opened);
    const DocumentInfo& info = opened->info;
    EXPECT_EQ(opened->document, m->id);
    ASSERT_EQ(info.page_sizes.size(), 4u);
    EXPECT_EQ(info.page_sizes[0], (PageSize{.width = 612, .height = 792}));
    EXPECT_EQ(info.page_sizes[1], (PageSize{.width = 842, .height = 595}));
    EXPECT_EQ(info.title, "Grüße");
    EXPECT_EQ(info.author, "Ann Author");
    EXPECT_EQ(info.creation_date, "2024-01-02 03:04");
    EXPECT_EQ(info.pdf_version, "1.4");
    EXPECT_EQ(info.file_size, fs::file_size(file));
    EXPECT_TRUE(info.can_print);
    EXPECT_TRUE(info.can_edit);
    EXPECT_EQ(info.page_labels, (std::vector<std::string>{"i", "ii", "A-7", "A-8"}));

    ASSERT_EQ(info.outline.size(), 5u);
    const std::tuple<std::string, std::optional<std::uint32_t>, int> expected[] = {
        {"Intro", 0, 0}, {"Deep", 1, 1}, {"Deeper", 3, 1}, {"Orphan", 2, 1}, {"Nowhere", std::nullopt, 0}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(info.outline[i].title, std::get<0>(expected[i]));
        EXPECT_EQ(info.outline[i].page, std::get<1>(expected[i]));
        EXPECT_EQ(info.outline[i].level, std::get<2>(expected[i]));
    }
}

namespace {

PageSize size_of_page(std::size_t p) {
    return PageSize{.width = 300.0f + float(p % 7) * 10, .height = 400.0f + float(p % 5) * 10};
}

fixtures::DocSpec sized_pages(int count) {
    fixtures::DocSpec doc;
    for (int p = 0; p < count; ++p) {
        const PageSize size = size_of_page(static_cast<std::size_t>(p));
        doc.pages.push_back(fixtures::PageSpec{.width = size.width, .height = size.height});
    }
    return doc;
}

// The page tree's entry for `page` becomes null, padded to the reference's
// length so that the offsets stay right: the page counts, its size cannot
// be read.
std::string with_missing_page(std::string bytes, std::size_t page) {
    std::size_t at = bytes.find("/Kids [") + 7;
    for (std::size_t k = 0; k < page; ++k) at = bytes.find(" R", at) + 3;
    const std::size_t length = bytes.find(" R", at) + 2 - at;
    bytes.replace(at, length, "null" + std::string(length - 4, ' '));
    return bytes;
}

}  // namespace

// A long document's open gives the sizes of the pages around the initial
// page and of the first page, whose size the others stand in with until
// their own arrive in the background, each page's real size once; a late
// initial page does not read the sizes before it at the open.
TEST_F(EngineTest, LaterPageSizesArriveAfterTheOpen) {
    const std::string file = write("sizes.pdf", sized_pages(1500));
    for (const std::uint64_t initial : {std::uint64_t{0}, std::uint64_t{900}, std::uint64_t{1499}}) {
        SCOPED_TRACE(initial);
        auto m = model();
        const auto* opened = open(*m, file, std::nullopt, initial);
        ASSERT_TRUE(opened);
        const std::vector<PageSize> sizes = opened->info.page_sizes;  // the replies grow below
        ASSERT_EQ(sizes.size(), 1500u);
        const std::size_t first = initial > kSizesAroundStart ? initial - kSizesAroundStart : 0;
        const std::size_t last = std::min<std::size_t>(initial + kSizesAroundStart, 1499);
        std::vector<bool> read_at_open(1500, false);
        read_at_open[0] = true;
        for (std::size_t p = first; p <= last; ++p) read_at_open[p] = true;
        for (std::size_t p = 0; p < 1500; ++p)
            ASSERT_EQ(sizes[p], read_at_open[p] ? size_of_page(p) : size_of_page(0)) << p;

        ASSERT_TRUE(executor_.run_until([&] {
            auto batches = m->of<EngineReply::PageSizes>();
            return !batches.empty() && batches.back()->done;
        }));
        std::vector<PageSize> all = sizes;
        std::vector<int> times(1500, 0);
        for (const auto* batch : m->of<EngineReply::PageSizes>()) {
            for (std::size_t i = 0; i < batch->sizes.size(); ++i) {
                all[batch->first + i] = batch->sizes[i];
                ++times[batch->first + i];
            }
        }
        for (std::size_t p = 0; p < 1500; ++p) {
            ASSERT_EQ(all[p], size_of_page(p)) << p;
            ASSERT_EQ(times[p], read_at_open[p] ? 0 : 1) << p;
        }
    }
    // A short document gets all its sizes at the open and none later.
    const std::string short_file = write("short.pdf", sized_pages(36));
    auto m = model();
    const auto* opened = open(*m, short_file, std::nullopt, 0);
    ASSERT_TRUE(opened);
    for (std::size_t p = 0; p < 36; ++p) EXPECT_EQ(opened->info.page_sizes[p], size_of_page(p));
    executor_.run_until([&] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(m->of<EngineReply::PageSizes>().empty());
}

// One rule wherever the bad page lies and whatever page the document opens
// at: every page counts, and a page whose size cannot be read takes the
// first page's size, or US Letter when the first page is the bad one.
TEST_F(EngineTest, APageWhoseSizeCannotBeReadNeverCutsTheDocument) {
    const std::string good = fixtures::build_pdf(sized_pages(300));
    for (const std::size_t bad : {std::size_t{0}, std::size_t{1}, std::size_t{101}, std::size_t{299}}) {
        const std::string file = path("bad-" + std::to_string(bad) + ".pdf");
        ASSERT_TRUE(fixtures::write_bytes(file, with_missing_page(good, bad)));
        const PageSize stand_in = bad == 0 ? PageSize{.width = 612, .height = 792} : size_of_page(0);
        for (const std::uint64_t initial : {std::uint64_t{0}, std::uint64_t{bad}, std::uint64_t{250}}) {
            SCOPED_TRACE("bad page " + std::to_string(bad) + ", opened at " + std::to_string(initial));
            auto m = model();
            const auto* opened = open(*m, file, std::nullopt, initial);
            ASSERT_TRUE(opened);
            std::vector<PageSize> all = opened->info.page_sizes;
            ASSERT_EQ(all.size(), 300u);
            executor_.run_until([&] {
                auto batches = m->of<EngineReply::PageSizes>();
                return !batches.empty() && batches.back()->done;
            });
            for (const auto* batch : m->of<EngineReply::PageSizes>())
                std::copy(batch->sizes.begin(), batch->sizes.end(), all.begin() + static_cast<std::ptrdiff_t>(batch->first));
            EXPECT_EQ(all[bad], stand_in);
            // With the first entry null, the engine's own walk of the page
            // tree may place later pages one off, depending on the order in
            // which they are asked for; only the count holds there.
            if (bad == 0) continue;
            for (std::size_t p = 0; p < 300; ++p) ASSERT_EQ(all[p], p == bad ? stand_in : size_of_page(p)) << p;
        }
    }
}

// The open reads the labels around the initial page and those of the first
// and last pages, which the toolbar shows; the rest come in the background.
TEST_F(EngineTest, LabelsAroundTheInitialPageThenAllInTheBackground) {
    fixtures::DocSpec doc;
    doc.pages.resize(20);
    doc.labels = {{.first_page = 0, .style = "D"}};
    const std::string file = write("labels.pdf", doc);
    auto m = model();
    const auto* opened = open(*m, file, std::nullopt, 12);
    ASSERT_TRUE(opened);
    for (int p = 0; p < 20; ++p) {
        const bool read = (p >= 7 && p <= 17) || p == 0 || p == 19;
        EXPECT_EQ(opened->info.page_labels[p], read ? std::to_string(p + 1) : "") << p;
    }
    ASSERT_TRUE(executor_.run_until([&] {
        auto batches = m->of<EngineReply::PageLabels>();
        return !batches.empty() && batches.back()->done;
    }));
    std::vector<std::string> all(20);
    for (const auto* batch : m->of<EngineReply::PageLabels>())
        for (const auto& [page, label] : batch->labels) all[page] = label;
    for (int p = 0; p < 20; ++p) EXPECT_EQ(all[p], std::to_string(p + 1));
    EXPECT_EQ(m->of<EngineReply::PageLabels>().size(), 2u);  // sixteen a unit

    // Past the end: only the first and last pages' labels.
    auto far = model();
    const auto* beyond = open(*far, file, std::nullopt, 40);
    ASSERT_TRUE(beyond);
    for (int p = 0; p < 20; ++p)
        EXPECT_EQ(beyond->info.page_labels[p], p == 0 || p == 19 ? std::to_string(p + 1) : "") << p;
}

TEST_F(EngineTest, OpenFailures) {
    const std::string plain = plain_file();
    const std::string broken = path("broken.pdf");
    fixtures::write_bytes(broken, "this is not a PDF file at all\n");
    const std::string locked = path("locked.pdf");
    ASSERT_TRUE(run(("qpdf --encrypt secret owner 256 -- " + plain + " " + locked).c_str()));

    auto m = model();
    EXPECT_EQ(open_error(*m, path("missing.pdf")), OpenErrorKind::Other);
    EXPECT_EQ(open_error(*m, dir_.string()), OpenErrorKind::Other);
    // Opening a FIFO would wait for a writer that never comes.
    const std::string fifo = path("pipe.pdf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(open_error(*m, fifo), OpenErrorKind::Other);
    EXPECT_EQ(open_error(*m, broken), OpenErrorKind::Format);
    EXPECT_EQ(open_error(*m, locked), OpenErrorKind::Password);
    EXPECT_EQ(open_error(*m, locked, "wrong"), OpenErrorKind::Password);
    EXPECT_EQ(m->of<EngineReply::OpenFailed>().back()->path, locked);

    const auto* opened = open(*m, locked, "secret");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->info.page_sizes.size(), 3u);
    EXPECT_FALSE(opened->info.can_edit);  // opened with a password
    EXPECT_TRUE(opened->info.can_print);
}

TEST_F(EngineTest, PrintPermissionAcrossRevisions) {
    const std::string plain = plain_file();
    struct Case {
        const char* name;
        const char* args;
        bool can_print;
    };
    const Case cases[] = {
        {"r2.pdf", "--allow-weak-crypto --encrypt '' owner 40 --print=n --", false},
        {"r3.pdf", "--allow-weak-crypto --encrypt '' owner 128 --print=none --use-aes=n --", false},
        {"r4.pdf", "--encrypt '' owner 128 --print=none --use-aes=y --", false},
        {"r6.pdf", "--encrypt '' owner 256 --print=none --", false},
        {"r6-ok.pdf", "--encrypt '' owner 256 --assemble=n --", true},
    };
    auto m = model();
    for (const auto& c : cases) {
        const std::string out = path(c.name);
        ASSERT_TRUE(run(("qpdf " + std::string(c.args) + " " + plain + " " + out).c_str())) << c.name;
        const auto* opened = open(*m, out);
        ASSERT_TRUE(opened) << c.name;
        EXPECT_EQ(opened->info.can_print, c.can_print) << c.name;
        if (std::string(c.name) == "r6-ok.pdf") EXPECT_FALSE(opened->info.can_edit);
    }
}

TEST_F(EngineTest, VisiblePageTextWithBoxesAndLinks) {
    fixtures::DocSpec doc;
    fixtures::PageSpec page{.lines = {"Hi you"}};
    page.emoji_line = "A";
    page.links = {
        {.left = 10, .bottom = 10, .right = 50, .top = 30, .page = 1},
        {.left = 60, .bottom = 40, .right = 20, .top = 10, .uri = "HTTP://Example.org/Path"},
        {.left = 0, .bottom = 0, .right = 5, .top = 5, .uri = "javascript:alert(1)"},
        {.left = 0, .bottom = 0, .right = 5, .top = 5, .uri = "ftp://host/f"},
        {.left = 1, .bottom = 1, .right = 6, .top = 6, .page = 1, .uri = "https://both.example"},
        {.left = 2, .bottom = 2, .right = 7, .top = 7, .page = -1, .uri = "mailto:x@y.z"},
    };
    doc.pages = {page, fixtures::PageSpec{}};
    const std::string file = write("text.pdf", doc);
    auto m = model();
    ASSERT_TRUE(open(*m, file));
    m->send(EngineRequest::View{.visible = {.first = 0, .last = 0}, .document = m->id});
    ASSERT_TRUE(executor_.run_until([&] { return !m->of<EngineReply::PageText>().empty(); }));
    const auto* reply = m->of<EngineReply::PageText>().front();
    EXPECT_EQ(reply->page, 0u);

    std::u32string chars;
    for (const auto& c : reply->text->chars) {
        chars.push_back(c.character);
        EXPECT_LE(c.left, c.right);
        EXPECT_LE(c.bottom, c.top);
    }
    // PDFium may add line breaks between the two lines.
    std::u32string printable;
    for (char32_t c : chars)
        if (c != U'\r' && c != U'\n') printable.push_back(c);
    EXPECT_EQ(printable, U"Hi you\U0001F600");
    const CharBox& h = reply->text->chars[0];
    EXPECT_NEAR(h.left, 50, 2);
    EXPECT_GT(h.top, 792 - 60);
    EXPECT_LT(h.bottom, 792 - 60 + 1);
    EXPECT_LT(reply->text->chars[0].right, reply->text->chars[1].left + 0.5f);
    const CharBox& emoji = reply->text->chars.back();
    EXPECT_EQ(emoji.character, 0x1F600u);
    EXPECT_LT(emoji.bottom, h.bottom - 10);  // on the next line

    const auto& links = *reply->links;
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(std::get<LinkTarget::Page>(links[0].target.target).index, 1u);
    EXPECT_FLOAT_EQ(links[0].left, 10);
    EXPECT_FLOAT_EQ(links[0].top, 30);
    EXPECT_EQ(std::get<LinkTarget::Uri>(links[1].target.target).uri, "HTTP://Example.org/Path");
    EXPECT_FLOAT_EQ(links[1].left, 20);  // normalised
    EXPECT_FLOAT_EQ(links[1].right, 60);
    EXPECT_FLOAT_EQ(links[1].top, 40);
    EXPECT_FLOAT_EQ(links[1].bottom, 10);
    EXPECT_EQ(std::get<LinkTarget::Page>(links[2].target.target).index, 1u);  // the destination wins
    EXPECT_EQ(std::get<LinkTarget::Uri>(links[3].target.target).uri, "mailto:x@y.z");

    // An empty page gives an empty text, not none.
    m->send(EngineRequest::View{.visible = {.first = 1, .last = 1}, .document = m->id});
    ASSERT_TRUE(executor_.run_until([&] { return m->of<EngineReply::PageText>().size() == 2; }));
    EXPECT_TRUE(m->of<EngineReply::PageText>()[1]->text->chars.empty());
}

TEST_F(EngineTest, WholeTextInBatchesWithTheGeneration) {
    fixtures::DocSpec doc;
    for (int i = 0; i < 10; ++i) doc.pages.push_back(fixtures::PageSpec{.lines = {"p" + std::to_string(i)}});
    auto m = model();
    ASSERT_TRUE(open(*m, write("ten.pdf", doc)));
    m->send(EngineRequest::ExtractText{.document = m->id, .generation = 7});
    ASSERT_TRUE(executor_.run_until([&] {
        auto b = m->of<EngineReply::TextBatch>();
        return !b.empty() && b.back()->done;
    }));
    const auto batches = m->of<EngineReply::TextBatch>();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0]->pages.size(), 8u);
    EXPECT_EQ(batches[1]->pages.size(), 2u);
    EXPECT_EQ(batches[1]->generation, 7u);
    EXPECT_EQ(batches[1]->pages.back().first, 9u);
    EXPECT_EQ(batches[1]->pages.back().second->chars[1].character, U'9');
}

TEST_F(EngineTest, BatchedOpenThenCloseServesNothing) {
    const std::string file = plain_file();
    auto m = model();
    {
        Stall stall(*this);
        m->send(EngineRequest::Open{.path = file, .document = m->id});
        m->send(EngineRequest::Close{.document = m->id});
    }
    ASSERT_TRUE(executor_.run_until([&] { return !stall_model_->replies.empty(); }));
    executor_.run_for(300ms);
    EXPECT_TRUE(m->replies.empty());
}

TEST_F(EngineTest, BatchedCloseThenOpenReopens) {
    const std::string file = plain_file();
    auto m = model();
    ASSERT_TRUE(open(*m, file));
    m->replies.clear();
    {
        Stall stall(*this);
        m->send(EngineRequest::Close{.document = m->id});
        m->send(EngineRequest::Open{.path = file, .document = m->id, .initial_page = 2});
    }
    ASSERT_TRUE(executor_.run_until([&] { return !m->of<EngineReply::Opened>().empty(); }));
    EXPECT_EQ(m->of<EngineReply::Opened>()[0]->info.page_sizes.size(), 3u);
}

// Two view changes that cancel out reach the thread in one batch while it
// renders: the model has dropped the page's images meanwhile, so every
// wanted tile must come again.
TEST_F(EngineTest, BatchedViewsThatCancelOutStillDeliverEveryTile) {
    std::vector<TileKey> page0;  // 612 by 792 points at scale 3: 4 by 5 tiles
    for (std::uint32_t row = 0; row < 5; ++row)
        for (std::uint32_t column = 0; column < 4; ++column) page0.push_back({.page = 0, .column = column, .row = row});
    struct Case {
        const char* name;
        std::vector<EngineRequest::View> between;  // what the model sends while the thread is busy
    };
    auto view = [&](std::vector<TileKey> tiles, PageRange visible, std::uint8_t invert, ImageGenerations generations) {
        return EngineRequest::View{.tiles = std::move(tiles),
                                   .visible = visible,
                                   .params = {.scale = 3.0f, .invert_strength = invert},
                                   .generations = generations};
    };
    const Case cases[] = {
        // Each switch of the inversion drops every image the model holds.
        {"inversion on and off",
         {view(page0, {0, 0}, 40, {1, 1}), view(page0, {0, 0}, 0, {2, 2})}},
        // Scrolling away drops the page's tiles; coming back wants them again.
        {"scrolled away and back",
         {view({{.page = 2}}, {2, 2}, 0, {0, 0}), view(page0, {0, 0}, 0, {0, 0})}},
    };
    const std::string file = plain_file();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = model();
        ASSERT_TRUE(open(*m, file));
        auto first = view(page0, {0, 0}, 0, {0, 0});
        first.document = m->id;
        m->send(first);
        ASSERT_TRUE(executor_.run_until([&] { return !m->of<EngineReply::Tile>().empty(); }));
        std::size_t before = 0;
        {
            Stall stall(*this);
            executor_.run_for(20ms);
            before = m->replies.size();
            for (auto request : c.between) {
                request.document = m->id;
                m->send(std::move(request));
            }
        }
        std::set<TileKey> arrived;
        const bool all = executor_.run_until(
            [&] {
                for (std::size_t i = before; i < m->replies.size(); ++i)
                    if (const auto* t = std::get_if<EngineReply::Tile>(&m->replies[i].kind);
                        t && t->params.invert_strength == 0)
                        arrived.insert(t->key);
                before = m->replies.size();
                return arrived.size() == page0.size();
            },
            5s);
        EXPECT_TRUE(all) << arrived.size() << " of " << page0.size() << " tiles came again";
    }
}

// The real render thread draws tiles and thumbnails, reads page text and
// searches while another program rewrites the open file in place a thousand
// times (whole, with other pages, cut short, half written): the thread never
// stops, and a reopen afterwards shows the file as it is then. Read whole,
// the file is opened once and every rewrite lands while the thread works on
// the bytes of the open; read lazily, it is opened again each round (a file
// read lazily reads nothing more once it is seen changed), and the rewrite
// lands during the open or while the page is drawn, so it reaches the engine.
TEST_F(EngineTest, TheRenderThreadOutlivesItsFileRewrittenInPlace) {
    const std::string original = fixtures::build_pdf(fixtures::text_pages(12, 30));
    const std::string longer = fixtures::build_pdf(fixtures::text_pages(14, 40));
    const std::string versions[] = {longer, original.substr(0, original.size() / 2), original,
                                    longer.substr(0, longer.size() / 3) + original.substr(longer.size() / 3)};
    const std::string file = path("rewritten.pdf");
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "read whole" : "read lazily");
        if (!whole) {
            // A thread that reads every file lazily.
            service_.reset();
            RenderThreadOptions options;
            options.library_dir = TARVOK_BIN_DIR;
            options.whole_file_limit = 0;
            auto started = PdfiumService::start(executor_.poster(), std::move(options));
            ASSERT_FALSE(started.error);
            service_ = std::move(started.service);
        }
        ASSERT_TRUE(fixtures::write_bytes(file, original));
        auto m = model();
        ASSERT_TRUE(open(*m, file));
        // One rewrite for each round, landing while the thread works on it.
        std::atomic<std::uint64_t> rounds{0};
        std::atomic<std::uint64_t> written{0};
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            for (std::uint64_t seen = 0; !stop;) {
                while (!stop && rounds.load() == seen) std::this_thread::yield();
                seen = rounds.load();
                std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
                const std::string& bytes = versions[seen % std::size(versions)];
                const std::size_t part = seen % 3 == 0 ? 900 : bytes.size();
                for (std::size_t at = 0; at < bytes.size(); at += part)
                    out.write(bytes.data() + at, static_cast<std::streamsize>(std::min(part, bytes.size() - at))).flush();
                out.close();
                written = seen;
            }
        });
        int opened = 0;
        int blind = 0;
        for (std::uint64_t round = 1; round <= 1000; ++round) {
            const std::uint64_t page = round % 12;
            if (!whole) {
                // The last rewrite is done; every fourth round's lands during the open.
                while (written.load() != rounds.load()) std::this_thread::yield();
                if (round % 4 == 0) rounds = round;
                const bool ok = open(*m, file) != nullptr;
                if (round % 4 != 0) rounds = round;
                if (!ok) continue;
                ++opened;
                // Every fourth round is served only once its rewrite is done,
                // so its pages are surely read after a change.
                if (round % 4 == 1)
                    while (written.load() != round) std::this_thread::yield();
            } else {
                rounds = round;
            }
            const std::size_t tiles = m->of<EngineReply::Tile>().size();
            // Each round the model has dropped its images, so all are drawn again.
            m->send(EngineRequest::View{.tiles = {{.page = page}},
                                        .visible = {.first = page, .last = page},
                                        .thumbnails = {.first = page, .last = std::min<std::uint64_t>(page + 1, 11)},
                                        .document = m->id,
                                        .params = {.scale = 1.0f},
                                        .generations = {round, round}});
            if (whole) {
                if (round % 50 == 0)
                    m->send(EngineRequest::Search{
                        .query = SearchQuery{.text = "line"}, .start_page = page, .document = m->id, .generation = round});
                EXPECT_TRUE(executor_.run_until([&] { return m->of<EngineReply::Tile>().size() > tiles; }, 15s)) << round;
                continue;
            }
            // A page read after the change reads as zero bytes: no text, a
            // blank tile or none; the search, served after the page's tile,
            // text and thumbnails, ends whatever the pages gave.
            const std::size_t searches = m->of<EngineReply::SearchHits>().size();
            m->send(EngineRequest::Search{
                .query = SearchQuery{.text = "line"}, .start_page = page, .document = m->id, .generation = round});
            EXPECT_TRUE(executor_.run_until(
                [&] {
                    const auto hits = m->of<EngineReply::SearchHits>();
                    return !hits.empty() && hits.back()->generation == round && hits.back()->done;
                },
                15s))
                << round;
            bool hits = false;
            const auto answers = m->of<EngineReply::SearchHits>();
            for (std::size_t i = searches; i < answers.size(); ++i)
                if (answers[i]->generation == round && !answers[i]->hits.empty()) hits = true;
            if (round % 4 == 1 && !hits) ++blind;
        }
        stop = true;
        writer.join();
        if (whole) {
            // Text and thumbnails come after a page's tiles.
            EXPECT_TRUE(executor_.run_until([&] { return !m->of<EngineReply::PageText>().empty(); }, 15s));
            EXPECT_TRUE(executor_.run_until([&] { return !m->of<EngineReply::Thumbnail>().empty(); }, 15s));
        } else {
            // The rounds whose rewrite follows the open find a whole file; in
            // those served after their rewrite the pages' text is gone, where
            // an unchanged file has the word on every page.
            EXPECT_GE(opened, 500);
            EXPECT_GT(blind, 0);
        }

        ASSERT_TRUE(fixtures::write_bytes(file, longer));
        const auto* reopened = open(*m, file);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->info.page_sizes.size(), 14u);
    }
}

TEST_F(EngineTest, BatchedSecondOpenReplacesTheFirst) {
    const std::string file = plain_file();
    fixtures::DocSpec other;
    other.pages.resize(5);
    const std::string second = write("second.pdf", other);
    auto m = model();
    {
        Stall stall(*this);
        m->send(EngineRequest::Open{.path = file, .document = m->id});
        m->send(EngineRequest::Print{.cancel = std::make_shared<std::atomic<bool>>(false), .document = m->id});
        m->send(EngineRequest::Open{.path = second, .document = m->id});
    }
    ASSERT_TRUE(executor_.run_until([&] { return !m->of<EngineReply::Opened>().empty(); }));
    executor_.run_for(200ms);
    ASSERT_EQ(m->of<EngineReply::Opened>().size(), 1u);
    EXPECT_EQ(m->of<EngineReply::Opened>()[0]->info.page_sizes.size(), 5u);
    // The print that the reopen took away is answered as failed.
    ASSERT_EQ(m->of<EngineReply::PrintFinished>().size(), 1u);
    EXPECT_EQ(m->of<EngineReply::PrintFinished>()[0]->result, std::unexpected(PrintError::Other));
}

TEST_F(EngineTest, BatchedViewsFoldToTheNewest) {
    fixtures::DocSpec doc;
    doc.pages.resize(60);
    auto m = model();
    ASSERT_TRUE(open(*m, write("sixty.pdf", doc)));
    {
        Stall stall(*this);
        for (std::uint64_t p = 0; p < 50; ++p)
            m->send(EngineRequest::View{.visible = {.first = p, .last = p}, .document = m->id});
    }
    ASSERT_TRUE(executor_.run_until([&] {
        const auto texts = m->of<EngineReply::PageText>();
        return !texts.empty() && texts.back()->page == 49;
    }));
    executor_.run_for(200ms);
    // Page 0 is visible until the first view; of the fifty views only the
    // newest was applied.
    for (const auto* text : m->of<EngineReply::PageText>()) EXPECT_TRUE(text->page == 0 || text->page == 49) << text->page;
}

TEST_F(EngineTest, CloseDropsPendingWork) {
    fixtures::DocSpec doc;
    doc.pages.resize(40);
    auto m = model();
    ASSERT_TRUE(open(*m, write("forty.pdf", doc)));
    // Page 0 counts as visible until the first view.
    ASSERT_TRUE(executor_.run_until([&] { return !m->of<EngineReply::PageText>().empty(); }));
    m->replies.clear();
    {
        Stall stall(*this);
        m->send(EngineRequest::ExtractText{.document = m->id, .generation = 1});
        m->send(EngineRequest::View{.visible = {.first = 0, .last = 3}, .document = m->id});
        m->send(EngineRequest::Close{.document = m->id});
    }
    const std::size_t before = m->replies.size();
    executor_.run_for(300ms);
    // Label batches of the open may have been under way; nothing asked for
    // after it is answered.
    EXPECT_TRUE(m->of<EngineReply::TextBatch>().empty());
    EXPECT_TRUE(m->of<EngineReply::PageText>().empty());
    for (std::size_t i = before; i < m->replies.size(); ++i)
        EXPECT_TRUE(std::holds_alternative<EngineReply::PageLabels>(m->replies[i].kind));
    // Work for a closed document is dropped, or answered as not open.
    m->send(EngineRequest::LoadSource{.bytes = {1, 2, 3}, .document = m->id, .source_id = 1});
    m->send(EngineRequest::Print{.cancel = std::make_shared<std::atomic<bool>>(false), .document = m->id});
    ASSERT_TRUE(executor_.run_until([&] { return !m->of<EngineReply::PrintFinished>().empty(); }));
    ASSERT_EQ(m->of<EngineReply::SourceLoaded>().size(), 1u);
    EXPECT_EQ(std::get<EditError>(m->of<EngineReply::SourceLoaded>()[0]->result), EditError::NotOpen);
    EXPECT_EQ(m->of<EngineReply::PrintFinished>()[0]->result, std::unexpected(PrintError::Other));
}

TEST_F(EngineTest, ShutdownEndsTheThreadWithoutServingItsBatch) {
    const std::string file = plain_file();
    auto m = model();
    {
        Stall stall(*this);
        m->send(EngineRequest::Open{.path = file, .document = m->id});
        m->send(EngineRequest::Shutdown{});
        m->send(EngineRequest::ExtractText{.document = m->id});
    }
    // The thread ends: its receiver goes, so sends start failing.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (m->sender.is_connected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(m->sender.is_connected());
    executor_.run_for(200ms);
    EXPECT_TRUE(m->replies.empty());
    EXPECT_FALSE(m->send(EngineRequest::Close{.document = m->id}));
}

TEST_F(EngineTest, RepliesForAGoneModelAreDropped) {
    const std::string file = plain_file();
    auto gone = model();
    auto kept = model();
    gone->send(EngineRequest::Open{.path = file, .document = gone->id});
    kept->send(EngineRequest::Open{.path = file, .document = kept->id});
    const std::weak_ptr<RecordingModel> watch = gone;
    gone.reset();
    EXPECT_TRUE(watch.expired());  // the registry does not keep it alive
    ASSERT_TRUE(executor_.run_until([&] { return !kept->of<EngineReply::Opened>().empty(); }));
    EXPECT_FALSE(service_->has_registered(0));
    EXPECT_TRUE(service_->has_registered(1));
    for (const auto& r : kept->replies) EXPECT_EQ(r.document(), kept->id);
}

TEST_F(EngineTest, SourcesLoadFromBytes) {
    const std::string plain = plain_file();
    const std::string locked = path("locked-src.pdf");
    ASSERT_TRUE(run(("qpdf --encrypt secret owner 256 -- " + plain + " " + locked).c_str()));
    const std::string no_assembly = path("no-assembly.pdf");
    ASSERT_TRUE(run(("qpdf --encrypt '' owner 256 --assemble=n -- " + plain + " " + no_assembly).c_str()));
    auto bytes_of = [](const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
    };
    auto m = model();
    ASSERT_TRUE(open(*m, plain));
    m->send(EngineRequest::LoadSource{.bytes = bytes_of(plain), .document = m->id, .source_id = 1});
    m->send(EngineRequest::LoadSource{.bytes = bytes_of(locked), .document = m->id, .source_id = 2});
    m->send(EngineRequest::LoadSource{.bytes = bytes_of(no_assembly), .document = m->id, .source_id = 3});
    m->send(EngineRequest::LoadSource{.bytes = {'x'}, .document = m->id, .source_id = 4});
    ASSERT_TRUE(executor_.run_until([&] { return m->of<EngineReply::SourceLoaded>().size() == 4; }));
    const auto loaded = m->of<EngineReply::SourceLoaded>();
    const auto& sizes = std::get<std::vector<PageSize>>(loaded[0]->result);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[1], (PageSize{.width = 300, .height = 400}));
    EXPECT_EQ(std::get<EditError>(loaded[1]->result), EditError::SourceLocked);
    EXPECT_EQ(std::get<EditError>(loaded[2]->result), EditError::SourceLocked);
    EXPECT_EQ(std::get<EditError>(loaded[3]->result), EditError::SourceUnreadable);
}

TEST(EngineService, SecondServiceInOneProcessReusesTheBinding) {
    ManualExecutor executor;
    for (int i = 0; i < 2; ++i) {
        RenderThreadOptions options;
        options.library_dir = TARVOK_BIN_DIR;
        auto started = PdfiumService::start(executor.poster(), std::move(options));
        EXPECT_FALSE(started.error);
    }
}

TEST(EngineService, ThreadThatEndsWithoutReportingSaysSo) {
    ManualExecutor executor;
    RenderThreadOptions options;
    options.bind = []() -> std::expected<void, std::string> { throw std::runtime_error("boom"); };
    auto started = PdfiumService::start(executor.poster(), std::move(options));
    ASSERT_TRUE(started.error);
    EXPECT_EQ(started.error->kind, EngineStartError::NoReport);
    EXPECT_EQ(started.error->detail, "");

    auto m = started.service->new_model<RecordingModel>();
    EXPECT_EQ(m->id, 0u);
    EXPECT_FALSE(m->send(EngineRequest::Close{.document = 0}));
    executor.run_for(50ms);
    EXPECT_TRUE(m->replies.empty());
}

TEST(EngineService, FailedBindingGivesItsText) {
    ManualExecutor executor;
    RenderThreadOptions options;
    options.bind = []() -> std::expected<void, std::string> { return std::unexpected("no engine here"); };
    auto started = PdfiumService::start(executor.poster(), std::move(options));
    ASSERT_TRUE(started.error);
    EXPECT_EQ(started.error->kind, EngineStartError::Binding);
    EXPECT_EQ(started.error->detail, "no engine here");
    ASSERT_TRUE(started.service);
}
