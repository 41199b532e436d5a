// The model's bookkeeping, fed with replies straight into receive_reply and
// with its requests read off a channel.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>

#include "model_support.h"

using namespace engine;
using namespace model;
using namespace model_test;

namespace {

// The ids go into a set, so a comparison ignores the order in which images were released. Two
// entries with the same id collapse into one, so where the number matters the tests check the size
// of the released list instead. Each image is dereferenced, so none may be null.
std::set<std::uint64_t> ids(const std::vector<PageImage>& images) {
    std::set<std::uint64_t> out;
    for (const auto& i : images) out.insert(i->id);
    return out;
}

// Builds the reply a finished tile would bring. The document id is fixed at 7, the same id the
// model puts into its open request, so these replies belong to the model's document and are judged
// by key, scale, rotation and strength alone.
EngineReply tile(TileKey key, PageImage image, float scale, std::uint8_t rotation = 0, std::uint8_t strength = 0) {
    return EngineReply::Tile{
        .key = key,
        .document = 7,
        .image = std::move(image),
        .params = {.scale = scale, .rotation = rotation, .invert_strength = strength}};
}

// A thumbnail reply sets no scale, unlike a tile. That matches the cache rule tested further down:
// a change of scale empties the tiles but leaves the thumbnails.
EngineReply thumbnail(std::uint64_t page, PageImage image, std::uint8_t rotation = 0, std::uint8_t strength = 0) {
    return EngineReply::Thumbnail{
        .document = 7, .page = page, .image = std::move(image), .params = {.rotation = rotation, .invert_strength = strength}};
}

SearchHit hit(std::uint64_t page, std::string text) { return SearchHit{.rects = {}, .text = std::move(text), .page = page}; }

// The setup puts something into each part that an open must reset: a kept tile, nonzero rotation
// and strength, a search with one hit that is not yet done, and a page range for each list.
// Without these the checks after open_path would also pass for a model that resets nothing.
TEST(MainModelOpen, ResetsStateAndSendsClearedSearchThenOpen) {
    ChannelModel m;
    m.opened(3);
    m.model->request_view({{0, 0, 0}}, {0, 2}, {0, 5}, {2.0f, 1, 40});
    // Scale, rotation and strength repeat the view just asked for, so the tile is kept. It is the
    // one image that must turn up in the released list after the open.
    m.model->receive_reply(tile({0, 0, 0}, make_image(), 2.0f, 1, 40));
    m.model->search(SearchQuery{.text = "x"}, 0);
    m.model->receive_reply(EngineReply::SearchHits{.hits = {hit(0, "x")}, .document = 7, .generation = m.model->text().search_generation()});
    // Empties the channel of the view and search requests from the setup, so that what is read
    // after open_path comes from the open alone.
    m.drain();
    const auto text_generation = m.model->text().text_generation();

    m.model->open_path("/tmp/dir/new file.pdf", std::string("pw"), 4, 1.25f);
    EXPECT_EQ(m.model->document().file_name(), "new file.pdf");
    EXPECT_EQ(m.model->document().path(), "/tmp/dir/new file.pdf");
    EXPECT_EQ(m.model->page_count(), 0u);
    EXPECT_EQ(m.model->images().params().rotation, 0);
    EXPECT_EQ(m.model->images().params().invert_strength, 0);
    EXPECT_FLOAT_EQ(m.model->images().params().scale, 1.25f);
    EXPECT_TRUE(m.model->images().tiles().empty());
    EXPECT_TRUE(m.model->text().hits().empty());
    // The setup's hits came without done, so the search was still running. Opening must end it as
    // well as drop its hits, or it would seem to run on in the new document.
    EXPECT_TRUE(m.model->text().search_done());
    // The visible range falls back to page 0, although the open asks for page 4 as its initial
    // page. Page 0 therefore counts as visible before the new file is there, which is why late
    // replies for it need a rule of their own.
    EXPECT_EQ(m.model->images().visible_pages(), (PageRange{0, 0}));
    EXPECT_EQ(m.model->images().thumbnail_pages(), (PageRange{0, 5}));  // left until the next report
    EXPECT_EQ(m.model->text().text_generation(), text_generation + 1);
    EXPECT_EQ(m.model->take_released_images().size(), 1u);

    auto sent = m.drain();
    // The order on the channel matters: the search without a query comes first and already carries
    // the raised search generation, then the open follows. Hits still under way for the old search
    // carry an older generation and no longer match.
    ASSERT_EQ(sent.size(), 2u);
    auto* search = std::get_if<EngineRequest::Search>(&sent[0].kind);
    ASSERT_TRUE(search);
    EXPECT_FALSE(search->query);
    EXPECT_EQ(search->generation, m.model->text().search_generation());
    auto* open = std::get_if<EngineRequest::Open>(&sent[1].kind);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->path, "/tmp/dir/new file.pdf");
    EXPECT_EQ(open->password, "pw");
    EXPECT_EQ(open->document, 7u);
    EXPECT_EQ(open->initial_page, 4u);
    EXPECT_FLOAT_EQ(open->scale, 1.25f);
}

// The second view asks for 1.5009, which is 0.0009 away from the kept 1.5 and inside the tolerance
// of 0.001. The model stays at 1.5 and must send 1.5 too; if the request carried 1.5009, the model
// and the renderer would work from different scales.
TEST(MainModelView, RequestCarriesTheScaleTheModelKeeps) {
    ChannelModel m;
    m.opened(2);
    m.model->request_view({{0, 0, 0}}, {0, 1}, PageRange::none(), {1.5f, 0, 0});
    m.model->request_view({{0, 0, 0}}, {0, 1}, PageRange::none(), {1.5009f, 0, 0});
    auto views = m.sent<EngineRequest::View>();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_FLOAT_EQ(views[1].params.scale, 1.5f);
    EXPECT_FLOAT_EQ(m.model->images().params().scale, 1.5f);
}

// The two counters rise when cached images are really dropped, not whenever a parameter changes.
// Starting from tiles t and thumbnails n, the four views carry (t, n), (t+1, n), (t+1, n) and
// (t+1, n+1).
TEST(MainModelView, RequestCarriesHowOftenEachKindOfImageWasDropped) {
    ChannelModel m;
    m.opened(2);
    m.model->request_view({{0, 0, 0}}, {0, 1}, PageRange::none(), {1.5f, 0, 0});
    m.model->receive_reply(tile({0, 0, 0}, make_image(), 1.5f));
    m.model->receive_reply(thumbnail(0, make_image()));
    m.model->request_view({{0, 0, 0}}, {0, 1}, PageRange::none(), {2.0f, 0, 0});  // drops the tile
    m.model->request_view({{0, 0, 0}}, {0, 1}, PageRange::none(), {1.5f, 0, 0});  // nothing left to drop
    m.model->request_view({{0, 0, 0}}, {0, 1}, PageRange::none(), {1.5f, 1, 0});  // drops the thumbnail
    auto views = m.sent<EngineRequest::View>();
    ASSERT_EQ(views.size(), 4u);
    EXPECT_EQ(views[1].generations.tiles, views[0].generations.tiles + 1);
    EXPECT_EQ(views[1].generations.thumbnails, views[0].generations.thumbnails);
    // Going from 2.0 back to 1.5 is a change of scale as well, but no tile arrived at 2.0, so the
    // cache was already empty and neither counter moves.
    EXPECT_EQ(views[2].generations, views[1].generations);
    EXPECT_EQ(views[3].generations.tiles, views[2].generations.tiles);
    EXPECT_EQ(views[3].generations.thumbnails, views[2].generations.thumbnails + 1);
}

// One tile reply set against a fixed view of scale 1.5, rotation 1 and strength 30. The scale,
// rotation, strength and key are those of the reply, and kept says whether it enters the cache.
struct TileCase {
    const char* name;
    float scale;
    std::uint8_t rotation;
    std::uint8_t strength;
    TileKey key;
    bool kept;
};

// A reply must match the current view to be kept. Scale has a small tolerance (1.5004 passes,
// 1.502 does not), while rotation and strength must be equal: 31 against 30 is enough to turn a
// tile away.
TEST(MainModelReplies, TilesKeptOrReleasedByScaleRotationStrengthAndKey) {
    const TileCase cases[] = {
        {"same", 1.5f, 1, 30, {1, 0, 0}, true},
        {"scale within tolerance", 1.5004f, 1, 30, {1, 0, 0}, true},
        {"scale beyond tolerance", 1.502f, 1, 30, {1, 0, 0}, false},
        {"other rotation", 1.5f, 0, 30, {1, 0, 0}, false},
        {"other strength", 1.5f, 1, 31, {1, 0, 0}, false},
        {"key not wanted", 1.5f, 1, 30, {1, 1, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh model. With a shared one, a second kept tile for the same
        // key would release the first, and the released count would no longer speak for the case
        // at hand.
        ChannelModel m;
        m.opened(3);
        // The view wants column and row 0 of pages 1 and 2. The case with key {1, 1, 0} is on a
        // visible page and has the right parameters, so it shows that the list of wanted keys
        // decides, not the page.
        m.model->request_view({{1, 0, 0}, {2, 0, 0}}, {1, 2}, PageRange::none(), {1.5f, 1, 30});
        auto image = make_image();
        m.model->receive_reply(tile(c.key, image, c.scale, c.rotation, c.strength));
        EXPECT_EQ(m.model->images().tiles().contains(c.key), c.kept);
        // An image ends up in one of two places: in the cache, or in the released list where its
        // owner can free it. A refused image that appeared in neither would be lost to whoever
        // must release it.
        EXPECT_EQ(m.model->take_released_images().size(), c.kept ? 0u : 1u);
    }
}

// When a second image arrives for the same key or page, the newcomer takes the place and the
// earlier one is released. The thumbnails are accepted although no thumbnail range is set, because
// page 0 is visible.
TEST(MainModelReplies, ReplacedTileAndThumbnailImagesAreReleased) {
    ChannelModel m;
    m.opened(2);
    m.model->request_view({{0, 0, 0}}, {0, 0}, PageRange::none(), {1.0f, 0, 0});
    auto first = make_image(), second = make_image(), thumb1 = make_image(), thumb2 = make_image();
    m.model->receive_reply(tile({0, 0, 0}, first, 1.0f));
    m.model->receive_reply(tile({0, 0, 0}, second, 1.0f));
    m.model->receive_reply(thumbnail(0, thumb1));
    m.model->receive_reply(thumbnail(0, thumb2));
    EXPECT_EQ(ids(m.model->take_released_images()), (std::set{first->id, thumb1->id}));
    EXPECT_EQ(m.model->images().tiles().at({0, 0, 0}), second);
    EXPECT_EQ(m.model->images().thumbnails().at(0), thumb2);
}

// Visible pages are 0 to 1 and thumbnail pages 5 to 6. Page 5 is in one of the ranges, so its
// thumbnail and its page colour are stored; page 8 is in neither, so it leaves no image and no
// colour, and the colour of page 5 is untouched.
TEST(MainModelReplies, ThumbnailOutsideBothRangesIsReleasedAndColourStays) {
    ChannelModel m;
    m.opened(10);
    m.model->request_view({}, {0, 1}, {5, 6}, {1.0f, 0, 0});
    m.model->receive_reply(thumbnail(5, make_image(4, 4, 0, 0, 0)));
    ASSERT_EQ(m.model->images().page_colours().at(5), (Rgb{0, 0, 0}));
    // Clears the released list, so the count at the end stands for the image of page 8 alone.
    m.model->take_released_images();
    m.model->receive_reply(thumbnail(8, make_image()));
    EXPECT_FALSE(m.model->images().thumbnails().contains(8));
    EXPECT_FALSE(m.model->images().page_colours().contains(8));
    EXPECT_EQ(m.model->images().page_colours().at(5), (Rgb{0, 0, 0}));
    EXPECT_EQ(m.model->take_released_images().size(), 1u);
}

// The parameters of a second view request, and which caches must survive the step from the first
// one. Each pair of flags is also turned into the expected number of released images.
struct ViewChange {
    const char* name;
    float scale;
    std::uint8_t rotation;
    std::uint8_t strength;
    bool tiles_kept;
    bool thumbnails_kept;
};

// Tiles depend on scale, rotation and whether inversion is on; thumbnails on the last two. For
// strength it is the step between zero and nonzero that empties the caches: 80 to 60 keeps both,
// 80 to 0 and 0 to 60 drop both. Tiles of the earlier strength thus stay in place until others
// replace them.
TEST(MainModelView, CachesEmptiedByScaleRotationAndInversionSwitch) {
    struct Start {
        std::uint8_t strength;
        std::vector<ViewChange> changes;
    };
    const Start starts[] = {
        {80,
         {
             {"scale by 0.0009", 1.5009f, 0, 80, true, true},
             {"scale by 0.0011", 1.5011f, 0, 80, false, true},
             {"rotation", 1.5f, 1, 80, false, false},
             {"new strength", 1.5f, 0, 60, true, true},
             {"inversion off", 1.5f, 0, 0, false, false},
         }},
        {0,
         {
             {"inversion on", 1.5f, 0, 60, false, false},
             {"rotation without inversion", 1.5f, 3, 0, false, false},
         }},
    };
    for (const auto& start : starts) {
        for (const auto& c : start.changes) {
            SCOPED_TRACE(c.name);
            ChannelModel m;
            m.opened(2);
            m.model->request_view({{0, 0, 0}}, {0, 0}, PageRange::none(), {1.5f, 0, start.strength});
            m.model->receive_reply(tile({0, 0, 0}, make_image(), 1.5f, 0, start.strength));
            m.model->receive_reply(thumbnail(0, make_image(), 0, start.strength));
            // One tile and one thumbnail must be in place and nothing released yet. Otherwise the
            // sizes and the released count after the second view would prove nothing.
            ASSERT_EQ(m.model->images().tiles().size(), 1u);
            ASSERT_EQ(m.model->images().thumbnails().size(), 1u);
            ASSERT_TRUE(m.model->take_released_images().empty());

            m.model->request_view({{0, 0, 0}}, {0, 0}, PageRange::none(), {c.scale, c.rotation, c.strength});
            EXPECT_EQ(m.model->images().tiles().size(), c.tiles_kept ? 1u : 0u);
            EXPECT_EQ(m.model->images().thumbnails().size(), c.thumbnails_kept ? 1u : 0u);
            // Page colours are taken from thumbnails and leave with them, so their number follows
            // the thumbnail flag.
            EXPECT_EQ(m.model->images().page_colours().size(), c.thumbnails_kept ? 1u : 0u);
            // One image for each cache that was emptied: "scale by 0.0011" gives 1 + 0 = 1,
            // "rotation" gives 1 + 1 = 2, and "new strength" gives 0.
            EXPECT_EQ(m.model->take_released_images().size(),
                      (c.tiles_kept ? 0u : 1u) + (c.thumbnails_kept ? 0u : 1u));
            // The same tolerance of 0.001 decides which scale the model remembers. A step to
            // 1.5009 leaves 1.5 in place, a step to 1.5011 is taken over. The float comparison is
            // far finer than these steps, so it tells the two apart.
            EXPECT_FLOAT_EQ(m.model->images().params().scale, std::fabs(c.scale - 1.5f) > 0.001f ? c.scale : 1.5f);
        }
    }
}

// Both ends of a page range count: {5, 5} covers page 5. Tiles are pruned by the wanted keys,
// thumbnails and their colours by both ranges together, and page text once its page is no longer
// visible.
TEST(MainModelView, PruningFollowsWantedKeysAndRanges) {
    ChannelModel m;
    m.opened(10);
    auto page1 = std::make_shared<const PageText>();
    m.model->request_view({{1, 0, 0}, {2, 0, 0}}, {1, 2}, {5, 5}, {1.0f, 0, 0});
    m.model->receive_reply(tile({1, 0, 0}, make_image(), 1.0f));
    m.model->receive_reply(tile({2, 0, 0}, make_image(), 1.0f));
    m.model->receive_reply(thumbnail(5, make_image()));
    m.model->receive_reply(thumbnail(2, make_image()));
    m.model->receive_reply(EngineReply::PageText{.text = page1, .links = {}, .document = 7, .page = 1});
    ASSERT_TRUE(m.model->has_page_text(1));

    // The scale, rotation and strength stay as they were, so whatever goes now goes because of
    // keys and ranges. Tile {1, 0, 0} and thumbnail 5 are dropped, which makes the two released
    // images; page 2 is still visible and keeps both its tile and its thumbnail.
    m.model->request_view({{2, 0, 0}}, {2, 3}, PageRange::none(), {1.0f, 0, 0});
    EXPECT_EQ(m.model->images().tiles().size(), 1u);
    EXPECT_TRUE(m.model->images().tiles().contains({2, 0, 0}));
    EXPECT_EQ(m.model->images().thumbnails().size(), 1u);
    EXPECT_TRUE(m.model->images().thumbnails().contains(2));
    EXPECT_FALSE(m.model->images().page_colours().contains(5));
    EXPECT_FALSE(m.model->has_page_text(1));
    EXPECT_EQ(m.model->take_released_images().size(), 2u);
}

// The old and the new file share document id 7, so the id cannot tell their replies apart. Until
// the open is answered the model therefore turns away tiles, thumbnails, page text and labels,
// even when page and parameters fit the present state.
TEST(MainModelReplies, PageRepliesBeforeTheNewOpenAnsweredAreDropped) {
    ChannelModel m;
    m.opened(2);
    m.model->request_view({{0, 0, 0}}, {0, 0}, PageRange::none(), {1.0f, 0, 0});
    m.model->open("/b.pdf", std::nullopt, 0, 1.0f);
    // Late replies of the previous file, for page 0 which is "visible" again.
    m.model->receive_reply(thumbnail(0, make_image()));
    m.model->receive_reply(tile({0, 0, 0}, make_image(), 1.0f));
    m.model->receive_reply(
        EngineReply::PageText{.text = std::make_shared<const PageText>(), .links = {}, .document = 7, .page = 0});
    EXPECT_TRUE(m.model->images().thumbnails().empty());
    EXPECT_TRUE(m.model->images().page_colours().empty());
    EXPECT_TRUE(m.model->images().tiles().empty());
    // The reply says done, but it belongs to the file before. If the model believed it, the labels
    // of the new file would count as complete before any had arrived.
    m.model->receive_reply(EngineReply::PageLabels{.labels = {{0, "i"}}, .document = 7, .done = true});
    EXPECT_FALSE(m.model->has_page_text(0));
    EXPECT_FALSE(m.model->document().labels_complete());
    // No image had been stored before the open, so the two released ones are the late thumbnail
    // and the late tile. Refused replies still have to hand their images on.
    EXPECT_EQ(m.model->take_released_images().size(), 2u);
}

// While a file reopens, what the render thread still sends of the file
// before (labels, sizes, the answer to an open that a later one overtook)
// changes nothing and tells the views of no document change; the reply to
// the last open is taken.
TEST(MainModelReplies, RepliesOfTheFileBeforeAReopenChangeNothing) {
    ChannelModel m;
    m.model->open("/a.pdf", std::nullopt, 0, 1.0f);
    const std::uint64_t first = m.model->last_open_request();
    // The same path is opened twice, so neither the path nor the document id separates the two
    // answers. What does is the request number, which differs for every open here and comes back
    // in the reply.
    m.model->open("/a.pdf", std::nullopt, 3, 1.0f);
    const auto opens = m.sent<EngineRequest::Open>();
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].request, first);
    EXPECT_EQ(opens[1].request, m.model->last_open_request());
    EXPECT_NE(first, m.model->last_open_request());

    std::vector<Changes> heard;
    // Subscribing after both opens means that heard holds one entry for each reply fed in below
    // and nothing from the opens themselves.
    m.model->subscribe([&](Changes changes) { heard.push_back(changes); });
    engine::DocumentInfo old_info;
    old_info.page_sizes.assign(5, engine::PageSize{100, 100});
    old_info.page_labels.assign(5, "");
    m.model->receive_reply(EngineReply::PageLabels{.labels = {{0, "i"}}, .document = 7, .done = true});
    m.model->receive_reply(EngineReply::PageSizes{.first = 0, .sizes = {{50, 50}}, .document = 7, .done = true});
    m.model->receive_reply(EngineReply::Opened{.info = old_info, .document = 7, .request = first});
    m.model->receive_reply(EngineReply::OpenFailed{.path = "/a.pdf", .document = 7, .request = first});
    // Observers are still called once for every ignored reply, but with an empty set of changes. A
    // view that acts on the flags then has nothing to redraw.
    ASSERT_EQ(heard.size(), 4u);
    for (const Changes& changes : heard) EXPECT_EQ(changes, Changes{});
    EXPECT_EQ(m.model->page_count(), 0u);
    EXPECT_FALSE(m.model->document().open_failure());
    EXPECT_EQ(m.model->document().path(), "/a.pdf");

    m.opened(4);
    EXPECT_EQ(heard.back(), Change::Document | Change::Images | Change::Open);
    EXPECT_EQ(m.model->page_count(), 4u);
    // From now on the replies are the new file's.
    m.model->receive_reply(EngineReply::PageLabels{.labels = {{1, "ii"}}, .document = 7, .done = true});
    EXPECT_EQ(heard.back(), Change::Document);
    EXPECT_EQ(m.model->document().page_labels().at(1), "ii");
}

// A reopen keeps the document shown until its answer: the pages, their
// images and the file stay, and what the render thread still sends of it is
// taken. When the file does not open and the thread kept the document, the
// model keeps it too and reports the failure; when the thread had nothing
// to keep, the open ends without a document as any failed open does.
TEST(MainModelReopen, AReopenThatFailsKeepsTheDocumentTheThreadKept) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept);
        ChannelModel m;
        m.model->open("/d/a.pdf", std::nullopt, 0, 1.0f);
        m.opened(5);
        m.model->request_view({{0, 0, 0}}, {0, 1}, PageRange::none(), {1.0f, 0, 0});
        m.model->receive_reply(tile({0, 0, 0}, make_image(), 1.0f));
        m.drain();

        // The path is the one already shown and pages are present, so the request asks the thread
        // to keep its document on failure. The scale of 1.5 differs from the 1.0 in use on
        // purpose: the check at the end of the kept branch needs the difference.
        m.model->reopen("/d/a.pdf", std::nullopt, 3, 1.5f);
        const auto opens = m.sent<EngineRequest::Open>();
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_TRUE(opens[0].keep_on_failure);
        EXPECT_EQ(opens[0].initial_page, 3u);
        EXPECT_TRUE(m.model->awaiting_open());
        EXPECT_EQ(m.model->page_count(), 5u);
        EXPECT_TRUE(m.model->images().tile({0, 0, 0}));
        // After a plain open this reply would be ignored until the answer arrives. During a reopen
        // the old document is still the one shown, so its labels are taken while awaiting_open is
        // true.
        m.model->receive_reply(EngineReply::PageLabels{.labels = {{1, "ii"}}, .document = 7, .done = true});
        EXPECT_EQ(m.model->document().page_labels().at(1), "ii") << "still the document shown";

        std::vector<Changes> heard;
        m.model->subscribe([&](Changes changes) { heard.push_back(changes); });
        m.model->receive_reply(EngineReply::OpenFailed{.path = "/d/a.pdf",
                                                       .document = 7,
                                                       .kind = OpenErrorKind::Format,
                                                       .request = m.model->last_open_request(),
                                                       .kept = kept});
        EXPECT_FALSE(m.model->awaiting_open());
        ASSERT_TRUE(m.model->document().open_failure());
        EXPECT_EQ(m.model->document().open_failure()->kind, OpenErrorKind::Format);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_TRUE(heard[0].contains(Change::Open));
        // With kept, the pages, path and tile stay and the scale must end at 1.0 and not at the
        // 1.5 of the failed reopen. Tile replies are matched against the model's scale, so staying
        // at 1.5 would refuse what the thread renders at 1.0.
        if (kept) {
            EXPECT_EQ(m.model->page_count(), 5u);
            EXPECT_EQ(m.model->document().path(), "/d/a.pdf");
            EXPECT_TRUE(m.model->images().tile({0, 0, 0}));
            EXPECT_FLOAT_EQ(m.model->images().params().scale, 1.0f) << "the thread renders at the kept scale";
        } else {
            EXPECT_EQ(m.model->page_count(), 0u);
            EXPECT_FALSE(m.model->document().path());
            EXPECT_TRUE(m.model->images().tiles().empty());
        }
    }
}

// The answer to a reopen that a later reopen overtook is the document the
// render thread holds from then on: it takes the place of the one shown,
// and the later reopen's failure keeps it. An open of another file, or a
// reopen with nothing shown, keeps nothing.
TEST(MainModelReopen, AnOvertakenReopensDocumentIsTheOneKept) {
    ChannelModel m;
    m.model->open("/d/a.pdf", std::nullopt, 0, 1.0f);
    m.opened(5);
    m.model->reopen("/d/a.pdf", std::nullopt, 0, 1.0f);
    const std::uint64_t first = m.model->last_open_request();
    m.model->reopen("/d/a.pdf", std::nullopt, 0, 1.0f);
    // Eight pages of 300 by 400, against the five pages shown so far, so the page count tells
    // which document the model holds.
    engine::DocumentInfo info;
    info.page_sizes.assign(8, engine::PageSize{300, 400});
    info.page_labels.assign(8, "");
    // The request number is no longer the last one, and yet the answer is taken, unlike an answer
    // to an overtaken plain open. The model must hold the same document as the thread, because the
    // reopen still pending may fail and fall back on it.
    m.model->receive_reply(EngineReply::Opened{.info = info, .document = 7, .request = first});
    EXPECT_EQ(m.model->page_count(), 8u);
    EXPECT_TRUE(m.model->awaiting_open()) << "the last reopen's answer is still to come";
    m.model->receive_reply(EngineReply::OpenFailed{
        .path = "/d/a.pdf", .document = 7, .request = m.model->last_open_request(), .kept = true});
    // Eight pages, not five: the failure falls back on the document of the overtaken reopen and
    // not on the one shown before it.
    EXPECT_EQ(m.model->page_count(), 8u);
    EXPECT_EQ(m.model->document().page_sizes().at(0).width, 300.0f);

    m.drain();
    // A reopen with another path behaves like an open: the pages go at once and nothing is to be
    // kept. Repeating it right away has the matching path but no pages, so it asks for no keeping
    // either. Both conditions have to hold.
    m.model->reopen("/d/b.pdf", std::nullopt, 0, 1.0f);
    auto opens = m.sent<EngineRequest::Open>();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_FALSE(opens[0].keep_on_failure) << "another file";
    EXPECT_EQ(m.model->page_count(), 0u);
    m.model->reopen("/d/b.pdf", std::nullopt, 0, 1.0f);
    opens = m.sent<EngineRequest::Open>();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_FALSE(opens[0].keep_on_failure) << "no pages shown";
    // A reopen overtaken by an open of another file is not taken.
    m.opened(2);
    m.model->reopen("/d/b.pdf", std::nullopt, 0, 1.0f);
    const std::uint64_t overtaken = m.model->last_open_request();
    m.model->open("/d/c.pdf", std::nullopt, 0, 1.0f);
    // Here the thread's document was overtaken by an open and not by another reopen. Taking this
    // answer would show eight pages under the path of /d/c.pdf, so the count must stay 0.
    m.model->receive_reply(EngineReply::Opened{.info = info, .document = 7, .request = overtaken});
    EXPECT_EQ(m.model->page_count(), 0u);
    EXPECT_EQ(m.model->document().path(), "/d/c.pdf");
}

// Search and text each have their own generation number. A reply counts when it carries the
// current one; a stale reply may neither add content nor, through its done flag, mark the newer
// work as finished.
TEST(MainModelReplies, StaleSearchAndTextGenerationsChangeNothing) {
    ChannelModel m;
    m.opened(3);
    m.model->search(SearchQuery{.text = "a"}, 0);
    const auto old_search = m.model->text().search_generation();
    m.model->search(SearchQuery{.text = "ab"}, 0);
    m.model->receive_reply(EngineReply::SearchHits{.hits = {hit(1, "a")}, .document = 7, .generation = old_search, .done = true});
    EXPECT_TRUE(m.model->text().hits().empty());
    EXPECT_FALSE(m.model->text().search_done());

    m.model->extract_all_text();
    const auto old_text = m.model->text().text_generation();
    m.model->open("/again.pdf", std::nullopt, 0, 1.0f);
    m.opened(3);
    // The new document has a page 0 too, so page number and document id would both fit. The
    // generation taken before the open is what gives this batch away as text of the earlier file.
    m.model->receive_reply(EngineReply::TextBatch{
        .pages = {{0, std::make_shared<const PageText>()}}, .document = 7, .generation = old_text, .done = true});
    EXPECT_FALSE(m.model->has_page_text(0));
    EXPECT_FALSE(m.model->text().all_text_complete());

    m.model->extract_all_text();
    m.model->receive_reply(EngineReply::TextBatch{.pages = {{0, std::make_shared<const PageText>()}},
                                                  .document = 7,
                                                  .generation = m.model->text().text_generation(),
                                                  .done = true});
    EXPECT_TRUE(m.model->has_page_text(0));
    EXPECT_TRUE(m.model->text().all_text_complete());
}

// The second reply brings a new run for page 7, which goes in front of o7 as a block with n7a
// still before n7b, and a hit on page 2, which goes between pages 1 and 3. Hits are ordered by
// page, not by when they came.
TEST(MainModelReplies, SearchRunsMergeByPageKeepingFoundOrder) {
    ChannelModel m;
    m.opened(10);
    m.model->search(SearchQuery{.text = "a"}, 5);
    const auto g = m.model->text().search_generation();
    m.model->receive_reply(
        EngineReply::SearchHits{.hits = {hit(1, "o1"), hit(3, "o3"), hit(7, "o7")}, .document = 7, .generation = g});
    m.model->receive_reply(EngineReply::SearchHits{
        .hits = {hit(7, "n7a"), hit(7, "n7b"), hit(2, "n2")}, .document = 7, .generation = g, .done = true});
    std::vector<std::string> texts;
    for (std::uint64_t i = 0; i < m.model->text().hits().size(); ++i) texts.emplace_back(m.model->text().hits()[i].text);
    EXPECT_EQ(texts, (std::vector<std::string>{"o1", "n2", "o3", "n7a", "n7b", "o7"}));
    EXPECT_TRUE(m.model->text().search_done());
}

// A search with hits on every page of a long document, swept from the
// middle to the end and then from the start, two pages a reply as the
// render thread sends them: merging a reply does work in proportion to the
// hits it brings, plus the depth of the pages' count tree for each page,
// however many hits are kept already (a million by the end).
TEST(MainModelReplies, EachSearchReplyMergesInProportionToItsOwnHits) {
    constexpr std::uint64_t kPages = 17'000;
    constexpr std::uint64_t kHitsPerPage = 60;
    constexpr std::uint64_t kPagesPerReply = 2;
    constexpr std::uint64_t kStart = 8'500;
    ChannelModel m;
    m.opened(kPages);
    m.model->search(SearchQuery{.text = "e"}, kStart);
    const auto g = m.model->text().search_generation();
    // For 17,000 pages bit_width gives 15, since 2^14 = 16,384 is below it and 2^15 above, and one
    // more makes 16. A reply of 120 hits on two pages may thus take 120 + 2 * 16 = 152 steps, the
    // same for the last reply as for the first.
    const std::uint64_t per_page = std::bit_width(kPages) + 1;
    for (std::uint64_t sent = 0; sent < kPages; sent += kPagesPerReply) {
        // done is set on the reply that reaches the page count, at sent = 16,998. The modulo below
        // makes the sweep go from page 16,999 to page 0 once sent reaches 8,500, so the later half
        // is inserted in front of all hits kept so far.
        EngineReply::SearchHits reply{.document = 7, .generation = g, .done = sent + kPagesPerReply >= kPages};
        for (std::uint64_t k = 0; k < kPagesPerReply; ++k)
            for (std::uint64_t h = 0; h < kHitsPerPage; ++h)
                reply.hits.push_back(SearchHit{.page = (kStart + sent + k) % kPages});
        const std::uint64_t brought = reply.hits.size();
        const std::uint64_t before = m.model->text().merge_steps();
        m.model->receive_reply(std::move(reply));
        const std::uint64_t steps = m.model->text().merge_steps() - before;
        ASSERT_LE(steps, brought + kPagesPerReply * per_page)
            << "reply " << sent / kPagesPerReply << ", " << m.model->text().hits().size() << " hits kept";
    }
    const auto& hits = m.model->text().hits();
    ASSERT_EQ(hits.size(), kPages * kHitsPerPage);
    EXPECT_TRUE(m.model->text().search_done());
    // With 60 hits on every page, the hits of page p take the indices from p * 60 to p * 60 + 59;
    // page 997, for example, takes 59,820 to 59,879. A sample of pages, checked at both ends,
    // shows whether any run went to the wrong place.
    for (std::uint64_t page = 0; page < kPages; page += 997) {
        EXPECT_EQ(hits[page * kHitsPerPage].page, page);
        EXPECT_EQ(hits[page * kHitsPerPage + kHitsPerPage - 1].page, page);
    }
    EXPECT_EQ(hits[hits.size() - 1].page, kPages - 1);
}

// Pages past the count the list was sized for make room as they come; the
// index, a page's hits and a page's first index agree after every run.
TEST(MainModelReplies, HitListGrowsPastItsPagesAndKeepsItsIndex) {
    SearchHitList list;
    list.reset(3);
    // insert_run takes the hits of a single page, so the lambda gives each hit the page it is
    // called with. The texts name page and order, which makes the expected list readable.
    const auto run = [&](std::uint64_t page, std::vector<std::string> texts) {
        std::vector<SearchHit> hits;
        for (auto& t : texts) hits.push_back(hit(page, std::move(t)));
        list.insert_run(page, hits);
    };
    // The list was sized for pages 0 to 2, so page 9 already lies past it, and page 40 makes it
    // grow again. The second run for page 9 goes in front of 9a and 9b, and the empty run for page
    // 1,000 adds no entry.
    run(9, {"9a", "9b"});
    run(2, {"2a"});
    run(40, {"40a"});
    run(9, {"9c"});
    run(1'000, {});
    const std::vector<std::string> want = {"2a", "9c", "9a", "9b", "40a"};
    ASSERT_EQ(list.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(list[i].text, want[i]) << i;
    // first_on_or_after gives the index of the first hit whose page is not below the one asked
    // for. From page 3 that is 9c at index 1, from page 10 it is 40a at index 4, and past the last
    // hit it is the list's size, 5.
    EXPECT_EQ(list.first_on_or_after(0), 0u);
    EXPECT_EQ(list.first_on_or_after(3), 1u);
    EXPECT_EQ(list.first_on_or_after(10), 4u);
    EXPECT_EQ(list.first_on_or_after(41), 5u);
    EXPECT_EQ(list.first_on_or_after(5'000), 5u);
    EXPECT_EQ(list.on_page(9).size(), 3u);
    EXPECT_TRUE(list.on_page(3).empty());
    EXPECT_TRUE(list.on_page(70).empty());
}

// Hits are packed flat, a page's texts sharing bytes where one begins with
// the end of the one before: every hit still reads back as it was given,
// through the index and through its page, after a later run of the same
// page went before it.
TEST(MainModelReplies, HitListGivesBackEachHitAsItCame) {
    // The match bounds are byte offsets into the text, with the end not included: 4 to 9 in "The
    // quick brown fox" is "quick". In the UTF-8 case the accented letter takes two bytes, so a
    // four-letter word ends at 5.
    const auto make = [](std::uint64_t page, std::string text, std::size_t begin, std::size_t end, int rects) {
        SearchHit h{.text = std::move(text), .page = page, .match_begin = begin, .match_end = end};
        // The rectangle values are halves, quarters and whole numbers, which a float holds
        // exactly. That lets the comparison below use plain equality.
        for (int r = 0; r < rects; ++r)
            h.rects.push_back({.left = float(page) + 0.25f * float(r), .top = 9.5f, .right = 12.0f + float(r), .bottom = -1.0f});
        return h;
    };
    // The runs cover the ways one text can meet the one before it: continuing it, lying inside it,
    // empty, unrelated, or repetitive as with the strings of a's, where several overlaps are
    // possible. The split literal before "ber" is needed because b and e are hex digits and would
    // be read as part of the escape.
    std::vector<std::vector<SearchHit>> runs = {
        {
            make(4, "The quick brown fox", 4, 9, 1),
            make(4, "quick brown fox jumps", 6, 11, 2),  // the line goes on
            make(4, "brown", 0, 5, 0),                   // inside what is there
            make(4, "", 0, 0, 1),
            make(4, "Another line", 8, 12, 1),           // nothing shared
            make(4, "fox jumps", 0, 3, 1),               // earlier on the line than the one before
            make(4, "caf\xc3\xa9 \xc3\xbc" "ber", 0, 5, 3),
            make(4, "aaaaaaaa", 2, 3, 1),
            make(4, "aaaaab", 4, 5, 1),
        },
        {make(2, "on page two", 3, 7, 1)},
        {make(4, "Earlier on the page", 0, 7, 2), make(4, "on the page", 3, 6, 1)},
    };
    SearchHitList list;
    list.reset(8);
    // Each run is copied, so the originals stay as given whatever insert_run does with its
    // argument. The want list points into them and is compared field by field afterwards.
    for (auto run : runs) list.insert_run(run.front().page, run);
    // Page order; a later run of a page before its earlier one.
    std::vector<const SearchHit*> want = {&runs[1][0], &runs[2][0], &runs[2][1]};
    for (const auto& h : runs[0]) want.push_back(&h);
    ASSERT_EQ(list.size(), want.size());
    // ASSERT_EQ on the number of rectangles leaves the lambda when the counts differ, which keeps
    // the loop after it from reading past the shorter list. It does not end the test, so the
    // remaining hits are still compared.
    const auto expect_same = [](const KeptHit& got, const SearchHit& given, std::size_t i) {
        EXPECT_EQ(got.page, given.page) << i;
        EXPECT_EQ(got.text, given.text) << i;
        EXPECT_EQ(got.match_begin, given.match_begin) << i;
        EXPECT_EQ(got.match_end, given.match_end) << i;
        ASSERT_EQ(got.rects.size(), given.rects.size()) << i;
        for (std::size_t r = 0; r < given.rects.size(); ++r) {
            EXPECT_EQ(got.rects[r].left, given.rects[r].left) << i;
            EXPECT_EQ(got.rects[r].top, given.rects[r].top) << i;
            EXPECT_EQ(got.rects[r].right, given.rects[r].right) << i;
            EXPECT_EQ(got.rects[r].bottom, given.rects[r].bottom) << i;
        }
    };
    for (std::size_t i = 0; i < want.size(); ++i) expect_same(list[i], *want[i], i);
    // Index 0 is the single hit of page 2, so page 4 begins at 1. The walk through on_page must
    // meet the same hits in the same order as the index did, and end at 12: one hit on page 2,
    // then two and nine on page 4.
    std::size_t i = 1;
    for (const KeptHit h : list.on_page(4)) {
        expect_same(h, *want[i], i);
        ++i;
    }
    EXPECT_EQ(i, want.size());
}

// The hits of one line, each with the words around it, keep the line's
// text once; a hit elsewhere keeps its own.
TEST(MainModelReplies, HitsOfOneLineShareTheirText) {
    std::vector<SearchHit> run = {
        SearchHit{.text = "alpha beta gamma", .page = 0},
        SearchHit{.text = "beta gamma delta", .page = 0},
        SearchHit{.text = "gamma delta epsilon", .page = 0},
        SearchHit{.text = "delta", .page = 0},
        SearchHit{.text = "zeta eta", .page = 0},
    };
    SearchHitList list;
    list.reset(1);
    list.insert_run(0, run);
    // The first text takes 16 bytes, the second adds " delta" (6), the third " epsilon" (8), and
    // "delta" is already there, which makes 30. "zeta eta" shares nothing and adds 8, so 38 bytes
    // are stored where the five texts have 64 between them.
    EXPECT_EQ(list.text_bytes(), std::string_view("alpha beta gamma delta epsilon").size() + 8);
    for (std::size_t i = 0; i < run.size(); ++i) EXPECT_EQ(list[i].text, run[i].text) << i;
}

// A call without pages sends nothing and must not use up the one request a document gets, since
// the call after opened still has to send it. A new open allows one more, which carries the
// generation then in force.
TEST(MainModelRequests, ExtractAllTextOncePerDocument) {
    ChannelModel m;
    m.model->extract_all_text();  // no pages yet
    EXPECT_TRUE(m.sent<EngineRequest::ExtractText>().empty());
    m.opened(2);
    m.model->extract_all_text();
    m.model->extract_all_text();
    EXPECT_EQ(m.sent<EngineRequest::ExtractText>().size(), 1u);
    m.model->open("/x.pdf", std::nullopt, 0, 1.0f);
    m.opened(2);
    m.model->extract_all_text();
    auto again = m.sent<EngineRequest::ExtractText>();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].generation, m.model->text().text_generation());
}

TEST(MainModelReplies, LabelsOpenFailureAndLabelLookup) {
    ChannelModel m;
    m.opened(4);
    // Page 9 does not exist among the four pages, so its label is dropped without making the list
    // longer. Pages 1 and 3 were not mentioned and keep an empty label.
    m.model->receive_reply(EngineReply::PageLabels{.labels = {{0, "i"}, {2, "IV"}, {9, "x"}}, .document = 7, .done = true});
    EXPECT_EQ(m.model->document().page_labels(), (std::vector<std::string>{"i", "", "IV", ""}));
    EXPECT_TRUE(m.model->document().labels_complete());
    // The lookup ignores case, compares whole labels and returns the first match: "iv" finds "IV"
    // on page 2, an empty text finds page 1 as the first page without a label, and "v" finds
    // nothing although "IV" ends with it.
    EXPECT_EQ(m.model->find_page_label("iv"), 2u);
    EXPECT_EQ(m.model->find_page_label(""), 1u);
    EXPECT_EQ(m.model->find_page_label("v"), std::nullopt);

    m.model->open("/docs/b.pdf", std::nullopt, 0, 1.0f);
    // The request number is the awaited one but the path is that of another file. The failure is
    // recorded, yet the model's own path stays, because it is given up for a failure of the same
    // file only.
    m.model->receive_reply(EngineReply::OpenFailed{
        .path = "/docs/a.pdf", .document = 7, .kind = OpenErrorKind::Format, .request = m.model->last_open_request()});
    EXPECT_EQ(m.model->document().path(), "/docs/b.pdf");
    ASSERT_TRUE(m.model->document().open_failure());
    EXPECT_EQ(m.model->document().open_failure()->kind, OpenErrorKind::Format);
    // An open that waits on its password keeps its file until the prompt is
    // abandoned; any other failure of the same file lets it go.
    m.model->receive_reply(EngineReply::OpenFailed{
        .path = "/docs//b.pdf", .document = 7, .kind = OpenErrorKind::Password, .request = m.model->last_open_request()});
    EXPECT_EQ(m.model->document().path(), "/docs/b.pdf");
    EXPECT_EQ(m.model->document().file_name(), "b.pdf");
    EXPECT_EQ(m.model->document().open_failure()->path, "/docs//b.pdf");
    m.model->abandon_open();
    EXPECT_FALSE(m.model->document().path());
    EXPECT_FALSE(m.model->document().file_name());

    m.model->open("/docs/b.pdf", std::nullopt, 0, 1.0f);
    m.model->receive_reply(EngineReply::OpenFailed{
        .path = "/docs//b.pdf", .document = 7, .kind = OpenErrorKind::File, .request = m.model->last_open_request()});
    EXPECT_FALSE(m.model->document().path());
    EXPECT_EQ(m.model->document().open_failure()->kind, OpenErrorKind::File);
}

TEST(MainModelEditor, ThumbnailsAskedOncePerSize) {
    ChannelModel m;
    m.opened(3);
    const std::vector<EditorThumbnailItem> items{{0, 0, 100, 140}, {0, 1, 100, 140}};
    m.model->request_editor_thumbnails(items);
    // The same two items at the same size are still awaited, so the second call sends nothing.
    // Callers can thus repeat the request freely, for example on each redraw.
    m.model->request_editor_thumbnails(items);
    auto sent = m.sent<EngineRequest::EditorThumbnails>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].items.size(), 2u);

    auto kept = make_image(), wrong_size = make_image();
    m.model->receive_reply(EngineReply::EditorThumbnail{.image = kept, .document = 7, .page = 0, .width = 100, .height = 140});
    // Page 1 was asked for at 100 by 140, so an image of 50 by 70 is released at once. The wanted
    // size stays on order, as the next request shows.
    m.model->receive_reply(
        EngineReply::EditorThumbnail{.image = wrong_size, .document = 7, .page = 1, .width = 50, .height = 70});
    EXPECT_EQ(ids(m.model->take_released_images()), std::set{wrong_size->id});

    // Page 0 now needs a larger image and is asked for again. Page 1 is still awaited at its old
    // size, so it is left out and the request holds one item.
    m.model->request_editor_thumbnails({{0, 0, 200, 280}, {0, 1, 100, 140}});
    sent = m.sent<EngineRequest::EditorThumbnails>();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].items.size(), 1u);
    EXPECT_EQ(sent[0].items[0].width, 200);
    // The old image stays shown until its replacement arrives.
    EXPECT_TRUE(m.model->take_released_images().empty());
    EXPECT_EQ(m.model->editor().images().at({0, 0}).image, kept);
    auto larger = make_image();
    m.model->receive_reply(EngineReply::EditorThumbnail{.image = larger, .document = 7, .page = 0, .width = 200, .height = 280});
    EXPECT_EQ(ids(m.model->take_released_images()), std::set{kept->id});
    m.model->request_editor_thumbnails({{0, 1, 100, 140}});  // page 0 no longer wanted
    EXPECT_EQ(ids(m.model->take_released_images()), std::set{larger->id});

    m.model->receive_reply(EngineReply::SourceLoaded{.result = EditError::SourceLocked, .document = 7, .source_id = 3});
    // forget_source hands the stored result over and removes it, an error just like a success, so
    // a second call for the same id finds nothing.
    auto result = m.model->forget_source(3);
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<EditError>(*result), EditError::SourceLocked);
    EXPECT_FALSE(m.model->forget_source(3));
}

// Ids are not given out again after close_sources. If the second editor received the first one's
// id, the late answer with four pages would be taken for its own source, which has two.
TEST(MainModelEditor, SourceIdsOutliveTheirEditor) {
    ChannelModel m;
    const auto first = m.model->new_source_id();
    m.model->load_source(first, {1, 2, 3});
    m.model->close_sources();  // the editor closed while its source loaded
    const auto second = m.model->new_source_id();
    EXPECT_NE(second, first);
    EXPECT_GT(second, 0u);
    m.model->load_source(second, {});
    m.model->receive_reply(EngineReply::SourceLoaded{.result = std::vector<PageSize>(4), .document = 7, .source_id = first});
    EXPECT_FALSE(m.model->forget_source(first));  // the late answer went nowhere
    m.model->receive_reply(EngineReply::SourceLoaded{.result = std::vector<PageSize>(2), .document = 7, .source_id = second});
    auto result = m.model->forget_source(second);
    ASSERT_TRUE(result);
    EXPECT_EQ(std::get<std::vector<PageSize>>(*result).size(), 2u);

    auto sent = m.drain();
    // The close has to lie between the two loads. Sent after the second load, it would follow a
    // source that the new editor is still waiting for.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(std::get<EngineRequest::LoadSource>(sent[0].kind).source_id, first);
    EXPECT_TRUE(std::holds_alternative<EngineRequest::CloseSources>(sent[1].kind));
    EXPECT_EQ(std::get<EngineRequest::LoadSource>(sent[2].kind).source_id, second);
}

// Each save gets its own request number and the model waits for the latest one. An answer with
// another number is dropped, so the first save's late success cannot be reported as the result of
// the second.
TEST(MainModelEditor, OnlyTheAwaitedSaveAnswerIsTaken) {
    ChannelModel m;
    m.opened(3);
    m.model->save_edited({{.path = "/d/a.pdf", .pages = {{0, 0}}}}, std::nullopt);
    const auto first = m.sent<EngineRequest::SaveEdited>();
    ASSERT_EQ(first.size(), 1u);
    m.model->save_edited({{.path = "/d/b.pdf", .pages = {{0, 1}}}}, Overwrite{.path = "/d/b.pdf"});
    const auto second = m.sent<EngineRequest::SaveEdited>();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0].request, second[0].request);
    EXPECT_TRUE(second[0].overwrite);

    // The first save's late answer is not the second's.
    m.model->receive_reply(
        EngineReply::Saved{.outcome = {SaveOutcome::Written{.files = 1}}, .document = 7, .request = first[0].request});
    EXPECT_FALSE(m.model->take_save_outcome());
    m.model->receive_reply(
        EngineReply::Saved{.outcome = {SaveOutcome::Overwritten{}}, .document = 7, .request = second[0].request});
    const auto outcome = m.model->take_save_outcome();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<SaveOutcome::Overwritten>(outcome->outcome));
    // Taking the outcome clears it, so one save is reported once.
    EXPECT_FALSE(m.model->take_save_outcome());

    // After the editor closes, an answer of its save is dropped too.
    m.model->save_edited({{.path = "/d/c.pdf", .pages = {{0, 1}}}}, std::nullopt);
    const auto third = m.sent<EngineRequest::SaveEdited>();
    // Closing the sources also ends the wait for the save. The answer below carries the right
    // number and would be taken if the model still waited.
    m.model->close_sources();
    m.model->receive_reply(
        EngineReply::Saved{.outcome = {SaveOutcome::Written{.files = 1}}, .document = 7, .request = third[0].request});
    EXPECT_FALSE(m.model->take_save_outcome());
}

TEST(MainModelPrint, PreviewsRestartOnGrayscaleChangeAndAfterRelease) {
    ChannelModel m;
    m.opened(3);
    m.model->request_preview({{0, 200, 300}, {1, 200, 300}}, 0, 0);
    auto image = make_image();
    m.model->receive_reply(
        EngineReply::PreviewPage{.document = 7, .page = 0, .image = image, .width = 200, .height = 300});
    // Page 0 has arrived and page 1 is under way, both at the size asked for, so the repeated
    // request adds nothing and one Preview is on the channel in total.
    m.model->request_preview({{0, 200, 300}, {1, 200, 300}}, 0, 0);
    EXPECT_EQ(m.sent<EngineRequest::Preview>().size(), 1u);

    // Changing the last argument to 1 turns the preview grey, which makes every page out of date:
    // both are asked for again, and the colour image already received for page 0 is released.
    m.model->request_preview({{0, 200, 300}, {1, 200, 300}}, 0, 1);
    auto sent = m.sent<EngineRequest::Preview>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pages.size(), 2u);
    EXPECT_TRUE(sent[0].params.grey);
    EXPECT_EQ(ids(m.model->take_released_images()), std::set{image->id});

    // An old grayscale page arriving now is released.
    auto late = make_image();
    // Page 1 is still wanted at 200 by 300, so neither page nor size can be the reason for
    // refusing this image. It belongs to the request from before the grey change.
    m.model->receive_reply(EngineReply::PreviewPage{.document = 7, .page = 1, .image = late, .width = 200, .height = 300});
    EXPECT_EQ(ids(m.model->take_released_images()), std::set{late->id});

    m.model->release_print_preview();
    // The same page, size and grey setting as before the release. It is sent again because
    // releasing the preview also forgets what had been asked for.
    m.model->request_preview({{0, 200, 300}}, 0, 1);
    EXPECT_EQ(m.sent<EngineRequest::Preview>().size(), 1u);
}

TEST(MainModelPrint, ProgressAndOutcome) {
    ChannelModel m;
    m.opened(5);
    m.model->print(PrintJob{.pages = {0, 1, 2, 3, 4}});
    // Progress stands at 0 of 5 as soon as print returns, before any reply, so a view can show the
    // job at once. The request carries the cancel flag the model keeps, which links the two sides
    // while the job runs.
    EXPECT_EQ(m.model->printing().progress(), (PrintProgress{0, 5}));
    ASSERT_TRUE(m.model->printing().cancel_flag());
    auto sent = m.sent<EngineRequest::Print>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cancel, m.model->printing().cancel_flag());

    m.model->receive_reply(EngineReply::PrintProgress{.document = 7, .done = 2, .total = 5});
    EXPECT_EQ(m.model->printing().progress(), (PrintProgress{2, 5}));
    m.model->receive_reply(EngineReply::PrintFinished{.document = 7, .result = std::unexpected(PrintError::Spool)});
    EXPECT_FALSE(m.model->printing().progress());
    EXPECT_FALSE(m.model->printing().cancel_flag());
    EXPECT_EQ(m.model->printing().outcome(), (PrintOutcome{PrintOutcome::State::Failed, PrintError::Spool}));
    // A progress reply after the end must not bring the progress back, or a finished job would
    // look as if it were still running.
    m.model->receive_reply(EngineReply::PrintProgress{.document = 7, .done = 3, .total = 5});
    EXPECT_FALSE(m.model->printing().progress());
}

// With nobody to receive the job, no PrintFinished will ever come. The model has to end the job
// itself and report it as failed, or it would show progress for good.
TEST(MainModelPrint, JobThatCannotBeSentEndsPrinting) {
    ChannelModel m;
    m.requests.reset();  // the render thread is gone
    m.model->print(PrintJob{.pages = {0}});
    EXPECT_FALSE(m.model->printing().progress());
    EXPECT_FALSE(m.model->printing().cancel_flag());
    EXPECT_EQ(m.model->printing().outcome().state, PrintOutcome::State::Failed);
}

// The tile is refused because no view asked for it, and the observer is called all the same. The
// second call comes from the Opened reply; after unsubscribe a further one leaves the count at 2.
TEST(MainModelObservers, NotifiedForEveryReplyKeptOrNot) {
    ChannelModel m;
    int calls = 0;
    const auto token = m.model->subscribe([&](Changes) { ++calls; });
    m.model->receive_reply(tile({0, 0, 0}, make_image(), 1.0f));  // discarded
    m.opened(1);
    EXPECT_EQ(calls, 2);
    m.model->unsubscribe(token);
    m.opened(1);
    EXPECT_EQ(calls, 2);
}

// No open is pending here, so each kind of reply names its part even if its content is not kept,
// as with the tile nobody asked for. While an open is pending, replies of the file before report
// an empty set instead.
TEST(MainModelObservers, HearWhichPartAReplyIsAbout) {
    struct Case {
        const char* name;
        EngineReply reply;
        Changes expected;
    };
    const Case cases[] = {
        {"opened", EngineReply::Opened{.document = 7}, Change::Document | Change::Images | Change::Open},
        {"open failed", EngineReply::OpenFailed{.path = "/x.pdf", .document = 7}, Change::Document | Change::Open},
        {"labels", EngineReply::PageLabels{.document = 7}, Change::Document},
        {"tile", tile({0, 0, 0}, make_image(), 1.0f), Change::Images},
        {"thumbnail", thumbnail(0, make_image()), Change::Images},
        {"page text", EngineReply::PageText{.document = 7}, Change::Text},
        {"text batch", EngineReply::TextBatch{.document = 7}, Change::Text},
        {"hits", EngineReply::SearchHits{.document = 7}, Change::Search},
        {"source", EngineReply::SourceLoaded{.result = EditError::NotOpen, .document = 7}, Change::Editor},
        {"editor thumbnail", EngineReply::EditorThumbnail{.image = make_image(), .document = 7}, Change::Editor},
        {"saved", EngineReply::Saved{.outcome = {SaveOutcome::Overwritten{}}, .document = 7}, Change::Editor},
        {"preview", EngineReply::PreviewPage{.document = 7, .image = make_image()}, Change::Print},
        {"progress", EngineReply::PrintProgress{.document = 7}, Change::Print},
        {"finished", EngineReply::PrintFinished{.document = 7}, Change::Print},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelModel m;
        std::vector<Changes> heard;
        m.model->subscribe([&](Changes changes) { heard.push_back(changes); });
        m.model->receive_reply(c.reply);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0], c.expected);
        // Checks contains flag by flag in addition to the equality above, since observers ask for
        // single flags. For "opened", Document, Images and Open must answer yes and the other four
        // no.
        for (const Change other : {Change::Document, Change::Images, Change::Text, Change::Search, Change::Editor,
                                   Change::Print, Change::Open})
            EXPECT_EQ(heard[0].contains(other), c.expected.contains(other));
    }
}

TEST(PaperColour, MedianOfTheBorder) {
    auto white_with_black_corner = make_image(8, 6);
    // The pixels are const because images are shared once they are made. Writing through the cast
    // is done here before any other holder sees this image.
    auto* px = const_cast<std::uint8_t*>(white_with_black_corner->pixels.get());
    px[0] = px[1] = px[2] = 0;
    // The border of an 8 by 6 image has 2 * 8 + 2 * 4 = 24 pixels. One black corner among them
    // would shift an average, but it leaves the median white.
    EXPECT_EQ(paper_colour(*white_with_black_corner), (Rgb{255, 255, 255}));
    // In an image one pixel high, every pixel belongs to the border. The result also fixes the
    // channel order: make_image is given 10, 20, 30 and the colour reads back as red 30, green 20,
    // blue 10.
    EXPECT_EQ(paper_colour(*make_image(5, 1, 10, 20, 30)), (Rgb{30, 20, 10}));
    engine::ImageData empty;
    EXPECT_EQ(paper_colour(empty), std::nullopt);
}

// Each box lists left, right, top and bottom, with y growing upwards, so top is the larger number.
// A point inside a box gets that character, a point level with a line gets the nearest box on it,
// and any other point is placed by line centres.
TEST(CharAt, ExactThenSameLineThenNearestLine) {
    PageText text;
    text.chars = {
        {'a', 10, 20, 110, 100},  // line at y 100..110
        {'b', 30, 40, 110, 100},
        {'c', 10, 20, 60, 50},  // line at y 50..60
        {'t', 50, 50.005f, 110, 100},  // too thin to count
    };
    EXPECT_EQ(char_at(text, 15, 105), 0u);
    // From x = 26 it is 6 to the right edge of a at 20 and 4 to the left edge of b at 30. At 25
    // both are 5 away and the lower index wins.
    EXPECT_EQ(char_at(text, 26, 105), 1u);  // nearer to b
    EXPECT_EQ(char_at(text, 25, 105), 0u);  // equal distance: the earlier
    // The point lies on the left edge of t, but that box is only about 0.005 wide and is skipped,
    // so b, ending at 40, is the nearest left on the line.
    EXPECT_EQ(char_at(text, 50, 105), 1u);  // thin box never chosen
    // At y = 500 the centre of the upper line, 105, is 395 away and that of the lower, 55, is 445
    // away. The answer is a although b is closer to x = 300: once the point is off every line, the
    // horizontal distance no longer counts.
    EXPECT_EQ(char_at(text, 300, 500), 0u);  // above all text: nearest line centre
    EXPECT_EQ(char_at(text, 300, 40), 2u);
    EXPECT_EQ(char_at(PageText{}, 0, 0), std::nullopt);
}

}  // namespace
