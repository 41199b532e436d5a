// The model behind the real service and render thread, on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <unistd.h>

#include "model_support.h"
#include "pdf_builder.h"
#include "service_test.h"

using namespace engine;
using namespace model;
using namespace model_test;
namespace fs = std::filesystem;

namespace {

// Notes the id of every image that reaches the model, whoever made it.
class TracingModel : public MainModel {
public:
    TracingModel(DocumentId id, RequestSender sender) : MainModel(id, std::move(sender)) {}

    // Counts before handing the reply on, because the base class receives it by move. Any reply
    // kind that has an image member is counted, so an image is noted even if the model then
    // refuses it.
    void receive_reply(EngineReply reply) override {
        std::visit(
            [&](const auto& r) {
                if constexpr (requires { r.image; }) {
                    if (r.image && arrived) (*arrived)[r.image->id] += 1;
                }
                if constexpr (std::is_same_v<std::decay_t<decltype(r)>, EngineReply::Tile>) ++tiles_arrived;
            },
            reply.kind);
        MainModel::receive_reply(std::move(reply));
    }

    // What a view request would set, without sending one.
    void want_without_asking(std::vector<TileKey> tiles, values::RenderParams params) {
        // Keeps the visible and thumbnail pages as they are and changes the wanted tiles and
        // parameters. Nothing goes to the render thread, so a test can send a request of its own
        // that disagrees with them.
        mutable_images().set_view(std::move(tiles), images().visible_pages(), images().thumbnail_pages(), params);
    }

    // Not owned; while it is null no ids are noted. The map must outlive the model, which writes
    // to it on each reply with an image.
    std::map<std::uint64_t, int>* arrived = nullptr;
    // Also counts tiles that the model refuses, so a wait can end in cases where no tile is ever
    // kept.
    int tiles_arrived = 0;
};

// Far past what a loaded machine takes: only a render thread that stopped
// delivering reaches it.
constexpr auto kHangBound = std::chrono::seconds(60);

// Leaves out characters beyond ASCII, which is enough for the lines these tests write.
std::string text_of(const PageText& text) {
    std::string out;
    for (const auto& c : text.chars)
        if (c.character < 128) out.push_back(static_cast<char>(c.character));
    return out;
}

class MainModelServiceTest : public fixtures::ServiceTest {
protected:
    MainModelServiceTest() : ServiceTest("tarvok-model-") {}

    // Pages whose only line names the file and the page.
    std::string write_named(const std::string& name, int pages) {
        fixtures::DocSpec doc;
        for (int i = 0; i < pages; ++i)
            doc.pages.push_back(fixtures::PageSpec{.width = 300, .height = 400, .lines = {name + " page " + std::to_string(i)}});
        doc.labels = {{.first_page = 0, .style = "r"}};
        return write(name + ".pdf", doc);
    }

    // Ends on either outcome, so true means that the open was answered, not that it succeeded; the
    // callers check the page count where it matters.
    bool open_and_wait(MainModel& m, const std::string& file) {
        m.open(file, std::nullopt, 0, 1.0f);
        return executor_.run_until([&] { return m.page_count() > 0 || m.document().open_failure(); });
    }
};

TEST_F(MainModelServiceTest, OpensAndFillsLabelsTextAndLinks) {
    fixtures::DocSpec doc;
    doc.title = "Model title";
    for (int i = 0; i < 20; ++i) doc.pages.push_back(fixtures::PageSpec{.lines = {"Line " + std::to_string(i)}});
    doc.pages[0].links.push_back(fixtures::LinkSpec{.left = 10, .bottom = 10, .right = 100, .top = 50, .page = 3});
    doc.labels = {{.first_page = 0, .style = "r"}};
    const auto file = write("doc.pdf", doc);

    auto m = service_->new_model<MainModel>();
    int notified = 0;
    m->subscribe([&](Changes) { ++notified; });
    ASSERT_TRUE(open_and_wait(*m, file));
    EXPECT_EQ(m->page_count(), 20u);
    EXPECT_EQ(m->document().title(), "Model title");
    EXPECT_EQ(m->document().file_name(), "doc.pdf");
    EXPECT_GT(notified, 0);

    // Asks for no tiles or thumbnails. The text and links of the visible pages 0 and 1 arrive on
    // their own account.
    m->request_view({}, {0, 1}, PageRange::none(), {1.0f, 0, 0});
    ASSERT_TRUE(executor_.run_until([&] { return m->has_page_text(0) && m->document().labels_complete(); }));
    EXPECT_EQ(text_of(**m->page_text(0)), "Line 0");
    ASSERT_TRUE(m->text().page_links().at(0));
    ASSERT_EQ(m->text().page_links().at(0)->size(), 1u);
    EXPECT_EQ(std::get<LinkToPage>(m->text().page_links().at(0)->front().target.target).index, 3u);
    // Labels count from 1 in small Roman numerals, so index 19 is the twentieth page, "xx". The
    // search for a label ignores letter case: "XIX" is 19 and finds index 18.
    EXPECT_EQ(m->document().page_labels()[19], "xx");
    EXPECT_EQ(m->find_page_label("XIX"), 18u);

    // Page 17 was not among the visible pages, so its text has to come from this request.
    m->extract_all_text();
    ASSERT_TRUE(executor_.run_until([&] { return m->text().all_text_complete(); }));
    EXPECT_EQ(text_of(**m->page_text(17)), "Line 17");
}

TEST_F(MainModelServiceTest, ReopenShowsOnlyTheNewFilesFirstPage) {
    const auto a = write_named("alpha", 3);
    const auto b = write_named("beta", 2);
    auto m = service_->new_model<MainModel>();
    ASSERT_TRUE(open_and_wait(*m, a));
    m->request_view({{0, 0, 0}}, {0, 0}, {0, 2}, {1.0f, 0, 0});
    ASSERT_TRUE(executor_.run_until([&] { return m->has_page_text(0); }));
    EXPECT_EQ(text_of(**m->page_text(0)), "alpha page 0");

    // The second open goes out while the first file's view work is pending.
    m->request_view({{0, 0, 0}, {0, 0, 1}}, {0, 1}, {0, 2}, {1.0f, 0, 0});
    m->open(b, std::nullopt, 0, 1.0f);
    // Late page replies of the first file, as a slow thread would send them.
    m->receive_reply(EngineReply::Thumbnail{.document = m->document_id(), .page = 0, .image = make_image()});
    // Both replies carry the model's own document id, so the id cannot give them away. They must
    // be refused because the second open is still unanswered: the executor has not run since it
    // was sent.
    m->receive_reply(EngineReply::PageText{.text = std::make_shared<const PageText>(), .links = {}, .document = m->document_id(), .page = 0});
    EXPECT_FALSE(m->has_page_text(0));
    EXPECT_TRUE(m->images().thumbnails().empty());

    // This wait relies on open having set the page count to 0. If the 3 pages of the first file
    // still counted, it would end at once and the next check would see the wrong number.
    ASSERT_TRUE(executor_.run_until([&] { return m->page_count() > 0; }));
    EXPECT_EQ(m->page_count(), 2u);
    m->request_view({}, {0, 0}, PageRange::none(), {1.0f, 0, 0});
    ASSERT_TRUE(executor_.run_until([&] { return m->has_page_text(0); }));
    EXPECT_EQ(text_of(**m->page_text(0)), "beta page 0");
}

// A reopen of a file caught half written, gone for a moment, or replaced
// by something that is no PDF keeps the document on the render thread too:
// the failure is reported, and the thread goes on serving the same pages,
// their tiles and text. Once the file is whole again a reopen takes it.
TEST_F(MainModelServiceTest, AReopenThatDoesNotOpenKeepsServingTheDocument) {
    const auto file = write_named("alpha", 3);
    fixtures::DocSpec beta;
    for (int i = 0; i < 5; ++i)
        beta.pages.push_back(fixtures::PageSpec{.width = 300, .height = 400, .lines = {"beta page " + std::to_string(i)}});
    // The bytes of a different document with 5 pages, so that the last part can tell a file newly
    // taken from the old one with 3.
    const std::string whole = fixtures::build_pdf(beta);
    auto m = service_->new_model<TracingModel>();
    ASSERT_TRUE(open_and_wait(*m, file));
    m->request_view({{0, 0, 0}}, {0, 0}, PageRange::none(), {1.0f, 0, 0});
    ASSERT_TRUE(executor_.run_until([&] { return m->has_page_text(0) && m->images().tile({0, 0, 0}); }));

    // The cases run in this order on one path. The first overwrites the file, the second removes
    // what the first left, which succeeds only because a file is there, and the third creates it
    // again.
    const std::pair<const char*, std::function<bool()>> spoilt[] = {
        {"half written", [&] { return fixtures::write_bytes(file, whole.substr(0, whole.size() / 2)); }},
        {"missing", [&] { return fs::remove(file); }},
        {"not a PDF", [&] { return fixtures::write_bytes(file, "not a PDF at all\n"); }},
    };
    for (const auto& [name, spoil] : spoilt) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(spoil());
        // The tile is drawn again, right after the failure or for the next view.
        const int tiles_before = m->tiles_arrived;
        m->reopen(file, std::nullopt, 2, 1.0f);
        ASSERT_TRUE(executor_.run_until([&] { return m->document().open_failure().has_value(); }));
        EXPECT_NE(m->take_open_failure()->kind, OpenErrorKind::Password);
        EXPECT_EQ(m->page_count(), 3u);
        EXPECT_EQ(m->document().path(), file);
        // Unlike open, reopen holds on to pages, path and images until the new file has opened, so
        // the old tile is still there after a failure.
        EXPECT_TRUE(m->images().tile({0, 0, 0}));
        m->request_view({{0, 0, 0}}, {0, 1}, PageRange::none(), {1.0f, 0, 0});
        // From the second round on the text of page 1 may still be held from the round before. A
        // newly counted tile is what shows that the thread still has the document.
        ASSERT_TRUE(executor_.run_until([&] { return m->has_page_text(1) && m->tiles_arrived > tiles_before; }));
        EXPECT_EQ(text_of(**m->page_text(1)), "alpha page 1");
    }

    ASSERT_TRUE(fixtures::write_bytes(file, whole));
    m->reopen(file, std::nullopt, 2, 1.0f);
    // The page count cannot serve as the signal here: it stays at 3 while the reopen is under way,
    // so a wait for more than 0 would end too early.
    ASSERT_TRUE(executor_.run_until([&] { return !m->awaiting_open(); }));
    EXPECT_FALSE(m->document().open_failure());
    EXPECT_EQ(m->page_count(), 5u);
    m->request_view({}, {2, 2}, PageRange::none(), {1.0f, 0, 0});
    ASSERT_TRUE(executor_.run_until([&] { return m->has_page_text(2); }));
    EXPECT_EQ(text_of(**m->page_text(2)), "beta page 2");
}

// A search replaced while it runs: only the newer query's hits remain,
// whenever the older batches arrive.
TEST_F(MainModelServiceTest, ReplacedSearchKeepsOnlyTheNewHits) {
    fixtures::DocSpec doc;
    // Odd pages say "apple" and even ones "pear", 15 of each, so a hit's page number tells which
    // query it belongs to.
    for (int i = 0; i < 30; ++i) doc.pages.push_back(fixtures::PageSpec{.lines = {i % 2 ? "odd apple" : "even pear"}});
    const auto file = write("search.pdf", doc);
    auto m = service_->new_model<MainModel>();
    ASSERT_TRUE(open_and_wait(*m, file));
    m->request_view({}, {0, 0}, PageRange::none(), {1.0f, 0, 0});
    m->search(SearchQuery{.text = "apple"}, 0);
    // Gives the first search a moment in which batches may already arrive, so that the second one
    // replaces a search that is under way.
    executor_.run_for(2ms);
    m->search(SearchQuery{.text = "pear"}, 0);
    ASSERT_TRUE(executor_.run_until([&] { return m->text().search_done(); }, kHangBound)) << "the search never finished";
    ASSERT_EQ(m->text().hits().size(), 15u);
    for (std::size_t i = 0; i < m->text().hits().size(); ++i) {
        EXPECT_EQ(m->text().hits()[i].page % 2, 0u);
        if (i > 0) {
            // Each page holds one match, so the page numbers must strictly rise; a batch added
            // twice or in the wrong order would break this.
            EXPECT_LT(m->text().hits()[i - 1].page, m->text().hits()[i].page);
        }
    }

    m->clear_search();
    // Starting at the last page must not lose the hits before it: all 15 are still expected, with
    // the text extraction running beside the search.
    m->search(SearchQuery{.text = "apple"}, 29);
    m->extract_all_text();
    ASSERT_TRUE(executor_.run_until([&] { return m->text().search_done() && m->text().all_text_complete(); }, kHangBound));
    EXPECT_EQ(m->text().hits().size(), 15u);
    EXPECT_EQ(m->text().all_text().size(), 30u);
}

TEST_F(MainModelServiceTest, ClosedModelsLateRepliesAreDropped) {
    const auto a = write_named("gamma", 2);
    auto keep = service_->new_model<MainModel>();
    ASSERT_TRUE(open_and_wait(*keep, a));
    // The open's answer must be queued, not yet delivered, when the tab
    // goes; a busy machine may need more than one try.
    bool cleaned = false;
    for (int attempt = 0; attempt < 10 && !cleaned; ++attempt) {
        auto closing = service_->new_model<MainModel>();
        closing->open(a, std::nullopt, 0, 1.0f);
        // Read now, because the model is gone by the time the registration is checked.
        const auto id = closing->document_id();
        // The executor does not run during the sleep, so an answer that comes in stays queued. The
        // wait grows from 100 ms to 1 s over the ten attempts.
        std::this_thread::sleep_for(100ms * (attempt + 1));
        closing.reset();
        // Delivers the queued answer to an id whose model no longer exists; that is when the
        // service drops the registration.
        executor_.run_for(200ms);
        cleaned = !service_->has_registered(id);
    }
    EXPECT_TRUE(cleaned);
    EXPECT_EQ(keep->page_count(), 2u);
}

TEST_F(MainModelServiceTest, PrintWithoutPrinterEndsPrinting) {
    const auto a = write_named("delta", 2);
    auto m = service_->new_model<MainModel>();
    ASSERT_TRUE(open_and_wait(*m, a));
    m->print(PrintJob{.printer_name = "none", .pages = {0, 1}});
    // The executor has not run yet, so the model itself sets the progress to 0 of 2 pages when it
    // sends the job.
    EXPECT_EQ(m->printing().progress(), (PrintProgress{0, 2}));
    ASSERT_TRUE(executor_.run_until([&] { return !m->printing().progress(); }));
    // The end of a job clears the progress and the cancel flag, while the outcome stays readable.
    EXPECT_EQ(m->printing().outcome().state, PrintOutcome::State::Failed);
    EXPECT_FALSE(m->printing().cancel_flag());

    // A job that a following open supersedes still ends.
    m->print(PrintJob{.printer_name = "none", .pages = {0}});
    m->open(a, std::nullopt, 0, 1.0f);
    ASSERT_TRUE(executor_.run_until([&] { return !m->printing().progress() && m->page_count() > 0; }));
    EXPECT_EQ(m->printing().outcome().state, PrintOutcome::State::Failed);
}

TEST_F(MainModelServiceTest, RealTilesKeptAtTheModelsScale) {
    const auto a = write_named("epsilon", 1);
    auto m = service_->new_model<MainModel>();
    ASSERT_TRUE(open_and_wait(*m, a));
    m->request_view({{0, 0, 0}}, {0, 0}, PageRange::none(), {1.0f, 0, 0});
    // Within the tolerance: the thread must still render at the kept scale.
    m->request_view({{0, 0, 0}}, {0, 0}, PageRange::none(), {1.0008f, 0, 0});
    ASSERT_TRUE(executor_.run_until([&] { return !m->images().tiles().empty(); }, kHangBound))
        << "the render thread delivered no tile";
    // The small change was taken as the same scale, so the model goes on with 1.0 and does not
    // move to 1.0008.
    EXPECT_FLOAT_EQ(m->images().params().scale, 1.0f);
    EXPECT_TRUE(m->images().tiles().contains({0, 0, 0}));
}

// The thread renders what a view request asks for; sent behind the model's
// back with other values, its tiles must not fit the model.
TEST_F(MainModelServiceTest, RealTilesCheckedAgainstScaleRotationAndInversion) {
    struct Case {
        const char* name;
        float scale;
        std::uint8_t rotation;
        std::uint8_t strength;
        bool kept;
    };
    const Case cases[] = {
        {"as the model", 1.0f, 1, 40, true},
        {"scale within tolerance", 1.0008f, 1, 40, true},
        {"other scale", 1.5f, 1, 40, false},
        {"other rotation", 1.0f, 2, 40, false},
        {"other strength", 1.0f, 1, 70, false},
        {"inversion off", 1.0f, 1, 0, false},
    };
    const auto file = write_named("zeta", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = service_->new_model<TracingModel>();
        ASSERT_TRUE(open_and_wait(*m, file));
        // The model wants the tile at 1.0, rotation 1, strength 40 but
        // asks for nothing itself.
        m->want_without_asking({{0, 0, 0}}, {.scale = 1.0f, .rotation = 1, .invert_strength = 40});
        // Sent straight through the request sender, so the model's own view stays as set above and
        // the two can differ in one value per case.
        m->request_sender().send(EngineRequest::View{.tiles = {{0, 0, 0}},
                                                     .visible = {0, 0},
                                                     .document = m->document_id(),
                                                     .params = {.scale = c.scale,
                                                                .rotation = c.rotation,
                                                                .invert_strength = c.strength}});
        // Waits for arrival, not for a kept tile: in the cases where the tile is refused, the
        // model's tiles would stay empty until the time ran out.
        ASSERT_TRUE(executor_.run_until([&] { return m->tiles_arrived > 0; }, kHangBound))
            << "the render thread delivered no tile";
        EXPECT_EQ(m->images().tiles().contains({0, 0, 0}), c.kept);
        if (c.kept) {
            const auto& image = m->images().tiles().at({0, 0, 0});
            EXPECT_GT(image->width, 0u);
            EXPECT_GT(image->height, 0u);
        }
        m->release_page_images();
    }
}

TEST_F(MainModelServiceTest, RealThumbnailGivesWhitePaper) {
    const auto file = write_named("eta", 3);
    auto m = service_->new_model<MainModel>();
    ASSERT_TRUE(open_and_wait(*m, file));
    // Page ranges include both ends, so {0, 2} asks for all three thumbnails.
    m->request_view({}, {0, 0}, {0, 2}, {1.0f, 0, 0});
    ASSERT_TRUE(executor_.run_until([&] { return m->images().thumbnails().size() == 3; }, kHangBound))
        << "the render thread delivered " << m->images().thumbnails().size() << " of 3 thumbnails";
    // The paper colour of a page is taken from its thumbnail, so it is known once that has
    // arrived.
    for (std::uint64_t page = 0; page < 3; ++page) EXPECT_EQ(m->images().page_colours().at(page), (Rgb{255, 255, 255}));
    EXPECT_EQ(m->images().thumbnails().at(0)->width, 300u);
    // Out of both ranges: the thumbnails go to the release list.
    m->request_view({}, {2, 2}, PageRange::none(), {1.0f, 0, 0});
    // Page 2 keeps its thumbnail because it is visible, even though no thumbnail range is asked
    // for. Pages 0 and 1 go, which gives the 2 released images.
    EXPECT_EQ(m->images().thumbnails().size(), 1u);
    EXPECT_EQ(m->take_released_images().size(), 2u);
}

// Many opens, views, scale changes, replies and closes: every image that
// reached a model comes back through its release list exactly once.
TEST_F(MainModelServiceTest, EveryImageReleasedExactlyOnce) {
    // The third path does not exist, so failed opens are mixed in with good ones.
    const std::vector<std::string> files{write_named("one", 4), write_named("two", 7), (dir_ / "missing.pdf").string()};
    // The fixed seed repeats the same choices from run to run as far as they do not depend on
    // replies; how the render thread's answers fall between them still varies.
    std::mt19937 rng(20240601);
    auto pick = [&](int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rng)); };

    // Declared before the models, so they are destroyed after them and the pointer each model
    // holds stays valid.
    std::map<std::uint64_t, int> arrived;
    std::map<std::uint64_t, int> released;
    auto collect = [&](std::vector<PageImage> images) {
        for (const auto& i : images) released[i->id] += 1;
    };
    auto fresh = [&] {
        auto m = service_->new_model<TracingModel>();
        m->arrived = &arrived;
        return m;
    };
    std::vector<std::shared_ptr<TracingModel>> models{fresh(), fresh()};
    // The first two lie within the scale tolerance, so switching between them keeps the tiles; the
    // others force new ones.
    const float scales[] = {1.0f, 1.0004f, 1.5f, 2.0f};
    int scripted = 0;

    for (int step = 0; step < 1500; ++step) {
        auto& m = models[pick(static_cast<int>(models.size()))];
        // At least 1, because pick(0) would ask the distribution for a range from 0 to -1. A model
        // without an open document can therefore still get requests.
        const auto pages = std::max<std::uint64_t>(m->page_count(), 1);
        switch (pick(8)) {
        case 0:
            m->open(files[pick(3)], std::nullopt, 0, scales[pick(4)]);
            break;
        case 1:
        case 2: {
            std::vector<TileKey> keys;
            // The tiles and the visible range may reach one page past the end: with 4 pages, first
            // can be 3 and the added 1 gives page 4, which does not exist.
            const std::uint64_t first = pick(static_cast<int>(pages));
            for (int k = pick(4); k > 0; --k)
                keys.push_back({first + pick(2), static_cast<std::uint32_t>(pick(2)), static_cast<std::uint32_t>(pick(2))});
            const std::uint64_t last = first + pick(2);
            m->request_view(keys, {first, last}, pick(2) ? PageRange{0, pages} : PageRange::none(),
                            {scales[pick(4)], static_cast<std::uint8_t>(pick(2)),
                             static_cast<std::uint8_t>(pick(3) * 40)});
            break;
        }
        case 3: {
            ++scripted;
            // A tile as the thread would send it, matching the view or not.
            const TileKey key = m->images().wanted_tiles().empty() || pick(3) == 0
                                    ? TileKey{static_cast<std::uint64_t>(pick(6)), 0, 0}
                                    : m->images().wanted_tiles()[pick(static_cast<int>(m->images().wanted_tiles().size()))];
            m->receive_reply(EngineReply::Tile{.key = key,
                                               .document = m->document_id(),
                                               .image = make_image(),
                                               .params = {.scale = pick(4) ? m->images().params().scale : 3.0f,
                                                          .rotation = m->images().params().rotation,
                                                          .invert_strength = m->images().params().invert_strength}});
            break;
        }
        case 4:
            ++scripted;
            // Views use rotation 0 or 1, so a thumbnail with rotation 3 cannot match and has to
            // come back through the release list.
            m->receive_reply(EngineReply::Thumbnail{.document = m->document_id(),
                                                    .page = static_cast<std::uint64_t>(pick(6)),
                                                    .image = make_image(3, 3),
                                                    .params = {.rotation = pick(5) ? m->images().params().rotation
                                                                                   : std::uint8_t(3),
                                                               .invert_strength = m->images().params().invert_strength}});
            break;
        case 5:
            executor_.run_for(std::chrono::milliseconds(1 + pick(4)));
            break;
        case 6:
            if (pick(3) == 0) {
                // The tab closes: the view takes every page image, then the model goes.
                collect(m->release_page_images());
                m = fresh();
            }
            break;
        default:
            // Takes only what the model has given up so far; images still in use stay with it and
            // are collected later.
            collect(m->take_released_images());
            break;
        }
    }
    // Lets replies still under way arrive first. The final round then has to give back both the
    // images in use and those already waiting for release.
    executor_.run_for(200ms);
    for (auto& m : models) collect(m->release_page_images());

    // Without a single image the loop below would check nothing and pass.
    ASSERT_FALSE(arrived.empty());
    ::testing::Test::RecordProperty("images", static_cast<int>(arrived.size()));
    ::testing::Test::RecordProperty("scripted_images", scripted);
    // Must stand before the loop, because released[id] adds a zero entry for an id it does not
    // find. Compared here, the sizes also show an id that was released without having arrived.
    EXPECT_EQ(released.size(), arrived.size());
    for (const auto& [id, count] : arrived) {
        EXPECT_EQ(count, 1) << "image " << id << " arrived twice";
        EXPECT_EQ(released[id], 1) << "image " << id << " released " << released[id] << " times";
    }
}

}  // namespace
