// Rules of the engine that need no PDF: date and version texts, permissions,
// link schemes, the search cursor and how requests fold into a batch.
#include <gtest/gtest.h>

#include "core/engine/engine_document.h"
#include "core/engine/page_content.h"
#include "core/engine/render_batch.h"
#include "core/engine/render_state.h"
#include "core/util/channel.h"

using namespace engine;

// The time is shown only when both hour and minute are there, so "D:2024010203", which has an hour
// alone, gives just the date. Seconds are dropped and the zone is not applied: 03:04 at +01'00'
// stays 03:04. The "D:" prefix may be missing or doubled, and anything short of eight digits in a
// row gives an empty text, not a partial date.
TEST(CreationDate, Formats) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:20240102", "2024-01-02"},
        {"D:2024010203", "2024-01-02"},
        {"D:20240102030405+01'00'", "2024-01-02 03:04"},
        {"D:D:202401020304", "2024-01-02 03:04"},
        {"  D:20240102  ", "2024-01-02"},
        {"20240102", "2024-01-02"},
        {"D:2024", ""},
        {"D:", ""},
        {"", ""},
        {"D:2024-01-02", ""},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(format_creation_date(raw), expected) << raw;
}

// The number is ten times the version, but the text is not a plain division: 18 and 19 would read
// as "1.8" and "1.9", yet give an empty text, as does an absent version.
TEST(PdfVersion, Table) {
    EXPECT_EQ(pdf_version_text(10), "1.0");
    EXPECT_EQ(pdf_version_text(14), "1.4");
    EXPECT_EQ(pdf_version_text(17), "1.7");
    EXPECT_EQ(pdf_version_text(20), "2.0");
    EXPECT_EQ(pdf_version_text(18), "");
    EXPECT_EQ(pdf_version_text(19), "");
    EXPECT_EQ(pdf_version_text(9), "");
    EXPECT_EQ(pdf_version_text(std::nullopt), "");
}

// P holds the permission bits, counted from 1, and R the handler's revision. Value 4 is bit 3, 8
// is bit 4 and 1024 is bit 11. The same P can therefore answer differently by revision: 8 permits
// assembling at revision 2 and nothing at 3, where 1024 takes over. Without a handler, even P = 0
// permits both.
TEST(Permissions, BitsByRevision) {
    struct Case {
        unsigned long p;
        int r;
        bool print;
        bool assemble;
    };
    const Case cases[] = {
        {0, -1, true, true},        // no security handler
        {0, 0, true, true},
        {0, 2, false, false},
        {4, 2, true, false},
        {8, 2, false, true},
        {1024, 2, false, false},    // bit 11 means nothing at revision 2
        {4 | 1024, 3, true, true},
        {8, 3, false, false},       // bit 4 means nothing from revision 3
        {1024, 4, false, true},
        {0, 5, false, false},       // AES-256 handlers keep the bits' meaning
        {4 | 1024, 6, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(permits_printing(c.p, c.r), c.print) << "P=" << c.p << " R=" << c.r;
        EXPECT_EQ(permits_assembling(c.p, c.r), c.assemble) << "P=" << c.p << " R=" << c.r;
    }
}

// The scheme matches in either case and after leading blanks, but a web address needs both
// slashes, so "https:/" is refused. A relative name such as "page2.html" has no scheme and is
// refused too.
TEST(LinkScheme, OnlyWebAndMail) {
    EXPECT_TRUE(is_allowed_uri("http://a"));
    EXPECT_TRUE(is_allowed_uri("HTTPS://EXAMPLE.ORG/X"));
    EXPECT_TRUE(is_allowed_uri("  mailto:a@b.c"));
    EXPECT_TRUE(is_allowed_uri("\xE3\x80\x80http://wide-blank"));  // U+3000 before the scheme
    EXPECT_FALSE(is_allowed_uri("https:/"));
    EXPECT_FALSE(is_allowed_uri("http:/"));
    EXPECT_FALSE(is_allowed_uri("ftp://host/file"));
    EXPECT_FALSE(is_allowed_uri("file:///etc/passwd"));
    EXPECT_FALSE(is_allowed_uri("javascript:alert(1)"));
    EXPECT_FALSE(is_allowed_uri("page2.html"));
}

namespace {

// The cursor keeps its progress in the state, so one state must serve the whole loop. The loop
// ends only when the cursor returns nothing, which also checks that a search finishes.
std::vector<std::uint64_t> search_order(std::uint64_t start, std::uint64_t pages) {
    SearchState state;
    state.start_page = start;
    std::vector<std::uint64_t> order;
    while (auto page = next_search_page(state, pages)) order.push_back(*page);
    return order;
}

}  // namespace

// From the start the cursor takes one page before, then one after, and carries on along one side
// when the other runs out. Start 2 of 5 gives 2, 1, 3, 0, 4, while start 4 of 5 has nothing after
// it and simply walks down.
TEST(SearchCursor, AlternatesAroundTheStart) {
    EXPECT_EQ(search_order(0, 4), (std::vector<std::uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(search_order(4, 5), (std::vector<std::uint64_t>{4, 3, 2, 1, 0}));
    EXPECT_EQ(search_order(2, 5), (std::vector<std::uint64_t>{2, 1, 3, 0, 4}));
    EXPECT_TRUE(search_order(0, 0).empty());
}

// The answer is the lowest page of the range that is not done: with 0, 1, 2 and 5 done, the range
// 0 to 9 gives 3. The page count must cap the range before any walk, or a last page of UINT64_MAX
// would keep the search going practically for ever.
TEST(PendingPages, ClampedAndSkippingDoneRuns) {
    const std::set<std::uint64_t> done{0, 1, 2, 5};
    EXPECT_EQ(next_pending_page(PageRange{.first = 0, .last = 9}, 10, done), 3u);
    EXPECT_EQ(next_pending_page(PageRange{.first = 5, .last = 5}, 10, done), std::nullopt);
    EXPECT_EQ(next_pending_page(PageRange{.first = 0, .last = 2}, 10, done), std::nullopt);
    // A range far past the end offers only real pages.
    EXPECT_EQ(next_pending_page(PageRange{.first = 0, .last = UINT64_MAX}, 3, done), std::nullopt);
    EXPECT_EQ(next_pending_page(PageRange{.first = 12, .last = 20}, 10, {}), std::nullopt);
    EXPECT_EQ(next_pending_page(PageRange::none(), 10, {}), std::nullopt);
}

// Each kind of request has one slot per document, and a later one overwrites it. Fifty views of
// document 1 leave only page 49, while document 2 keeps its own view.
TEST(Batch, NewestViewSearchAndTextPerDocument) {
    RequestBatch batch;
    for (std::uint64_t i = 0; i < 50; ++i)
        batch.fold(EngineRequest::View{.visible = {.first = i, .last = i}, .document = 1});
    batch.fold(EngineRequest::View{.visible = {.first = 7, .last = 7}, .document = 2});
    batch.fold(EngineRequest::Search{.start_page = 1, .document = 1, .generation = 1});
    batch.fold(EngineRequest::Search{.start_page = 2, .document = 1, .generation = 2});
    batch.fold(EngineRequest::ExtractText{.document = 1, .generation = 3});
    batch.fold(EngineRequest::ExtractText{.document = 1, .generation = 4});
    ASSERT_EQ(batch.view.views.size(), 2u);
    EXPECT_EQ(batch.view.views.at(1).visible.first, 49u);
    EXPECT_EQ(batch.view.searches.at(1).generation, 2u);
    EXPECT_EQ(batch.view.text_extractions.at(1).generation, 4u);
}

TEST(Batch, OpenAndCloseDropTheDocumentsPendingWork) {
    RequestBatch batch;
    batch.fold(EngineRequest::Open{.path = "a.pdf", .document = 1});
    batch.fold(EngineRequest::View{.document = 1});
    batch.fold(EngineRequest::Print{.document = 1});
    batch.fold(EngineRequest::SaveEdited{.document = 1});
    batch.fold(EngineRequest::View{.document = 2});
    // What was queued for document 1 referred to a.pdf, so the second open has to clear it along
    // with the first open. Document 2 must come through untouched.
    batch.fold(EngineRequest::Open{.path = "b.pdf", .document = 1});
    ASSERT_EQ(batch.view.opens.size(), 1u);
    EXPECT_EQ(batch.view.opens[0].path, "b.pdf");
    EXPECT_FALSE(batch.view.views.contains(1));
    EXPECT_TRUE(batch.view.views.contains(2));
    EXPECT_TRUE(batch.editor.saves.empty());
    EXPECT_TRUE(batch.print.prints.empty());
    EXPECT_EQ(batch.print.superseded.size(), 1u);  // answered as failed, not forgotten

    // The close cancels the waiting open but is itself kept, since the document may already be
    // open from an earlier batch.
    batch.fold(EngineRequest::CloseSources{.document = 1});
    batch.fold(EngineRequest::Close{.document = 1});
    EXPECT_TRUE(batch.view.opens.empty());
    EXPECT_TRUE(batch.print.superseded.empty());  // nobody is left to answer
    EXPECT_EQ(batch.view.closes, (std::vector<DocumentId>{1}));
    EXPECT_EQ(batch.editor.source_closes, (std::vector<DocumentId>{1}));  // a later open keeps closes
}

// Thumbnails are matched by source and page together. A repeat removes the old entry and adds the
// new one at the end, so source 2 moves to the front and the 20-wide item follows it. Requests for
// other pages are merged, not lost.
TEST(Batch, EditorThumbnailsAndPreviewsMerge) {
    RequestBatch batch;
    batch.fold(EngineRequest::EditorThumbnails{
        .items = {{.source_id = 0, .page = 1, .width = 10, .height = 10}, {.source_id = 2, .page = 1, .width = 10, .height = 10}},
        .document = 1});
    batch.fold(EngineRequest::EditorThumbnails{.items = {{.source_id = 0, .page = 1, .width = 20, .height = 20}}, .document = 1});
    const auto& items = batch.editor.thumbnails.at(1);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].source_id, 2u);
    EXPECT_EQ(items[1].width, 20);

    // Previews merge by page in the same way while the parameters agree: page 0 at its new size
    // lands behind page 1.
    batch.fold(EngineRequest::Preview{.pages = {{.page = 0, .width = 1, .height = 1}, {.page = 1, .width = 1, .height = 1}}, .document = 1});
    batch.fold(EngineRequest::Preview{.pages = {{.page = 0, .width = 2, .height = 2}}, .document = 1});
    ASSERT_EQ(batch.print.previews.at(1).pages.size(), 2u);
    EXPECT_EQ(batch.print.previews.at(1).pages[1].width, 2);
    batch.fold(EngineRequest::Preview{.pages = {{.page = 5, .width = 3, .height = 3}}, .document = 1, .params = {.rotation = 1}});
    ASSERT_EQ(batch.print.previews.at(1).pages.size(), 1u);  // another rotation replaces the list
    EXPECT_EQ(batch.print.previews.at(1).pages[0].page, 5u);

    // Waiting thumbnails name sources that are about to go, so they are dropped with them.
    batch.fold(EngineRequest::CloseSources{.document = 1});
    EXPECT_FALSE(batch.editor.thumbnails.contains(1));
}

// The batch keeps loads and closes in separate lists, which lose the order of sending between
// them. Folding a close must therefore remove the document's earlier loads at once. The match is
// by document, so source 1 of document 2 stays.
TEST(Batch, ClosingSourcesDropsTheLoadsSentBeforeIt) {
    RequestBatch batch;
    batch.fold(EngineRequest::LoadSource{.document = 1, .source_id = 1});
    batch.fold(EngineRequest::LoadSource{.document = 2, .source_id = 1});
    batch.fold(EngineRequest::CloseSources{.document = 1});
    batch.fold(EngineRequest::LoadSource{.document = 1, .source_id = 2});
    ASSERT_EQ(batch.editor.source_loads.size(), 2u);
    EXPECT_EQ(batch.editor.source_loads[0].document, 2u);
    EXPECT_EQ(batch.editor.source_loads[1].source_id, 2u);  // the next editor's load, served after the close
}

TEST(Batch, ShutdownStops) {
    RequestBatch batch;
    EXPECT_TRUE(batch.empty());
    batch.fold(EngineRequest::Shutdown{});
    EXPECT_TRUE(batch.stop);
}

// A channel closes when its last sender goes, and values already queued are still delivered first.
// The test calls receive() only where it can answer at once: with a value queued, or with every
// sender gone.
TEST(Channel, SendFailsOnlyWithoutReceiverAndCloseIsSeen) {
    auto [tx, rx] = util::make_channel<int>();
    auto tx2 = tx;
    EXPECT_TRUE(tx.send(1));
    tx.reset();
    EXPECT_TRUE(tx2.send(2));
    EXPECT_EQ(rx.receive(), 1);
    EXPECT_EQ(rx.try_receive().value(), 2);
    EXPECT_EQ(rx.try_receive().error(), util::RecvError::Empty);
    tx2.reset();
    EXPECT_EQ(rx.try_receive().error(), util::RecvError::Closed);
    EXPECT_EQ(rx.receive(), std::nullopt);

    // A fresh pair shows the other direction: once the receiver is gone, send reports false, which
    // is how a model learns that its thread has ended.
    auto [tx3, rx3] = util::make_channel<int>();
    rx3.reset();
    EXPECT_FALSE(tx3.send(3));
}

TEST(PageCharacters, SurrogatesJoinAndInvalidOnesDrop) {
    // The character stays 0 here because join_characters fills it in from the code.
    auto box = [](float l, float r, float t, float b) {
        return CharBox{.character = 0, .left = l, .right = r, .top = t, .bottom = b};
    };
    // The order of the rows matters. The lone low half follows a pair that is already complete,
    // and the lone high half is followed by a code that is no low half. Swapped, those two would
    // join into a valid character.
    const std::vector<RawChar> raw = {
        {.code = 'a', .box = box(5, 1, 2, 8)},               // edges swapped: normalised
        {.code = 0xD83D, .box = box(10, 12, 20, 10)},        // high half
        {.code = 0xDE00, .box = box(12, 15, 22, 9)},         // low half
        {.code = 0xDC00, .box = box(0, 1, 1, 0)},            // unpaired low half
        {.code = 0xD800, .box = box(0, 1, 1, 0)},            // unpaired high half
        {.code = 0x110000, .box = box(0, 1, 1, 0)},          // beyond Unicode
        {.code = 'b', .box = std::nullopt},                  // no readable box
        {.code = 'c', .box = box(1, 2, 3, 4)},
        {.code = 'c', .box = box(1, 2, 3, 4)},               // identical boxes both stay
    };
    const auto chars = join_characters(raw);
    ASSERT_EQ(chars.size(), 4u);
    EXPECT_EQ(chars[0].character, U'a');
    EXPECT_EQ(chars[0].left, 1);
    EXPECT_EQ(chars[0].right, 5);
    EXPECT_EQ(chars[0].top, 8);
    EXPECT_EQ(chars[0].bottom, 2);
    // The halves combine as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The box is the union of
    // both: left min(10, 12), right max(12, 15), top max(20, 22), bottom min(10, 9), as top is the
    // larger value in page coordinates.
    EXPECT_EQ(chars[1].character, 0x1F600u);
    EXPECT_EQ(chars[1].left, 10);
    EXPECT_EQ(chars[1].right, 15);
    EXPECT_EQ(chars[1].top, 22);
    EXPECT_EQ(chars[1].bottom, 9);
    EXPECT_EQ(chars[2].character, U'c');
    EXPECT_EQ(chars[3].character, U'c');
}
