/*
 * Drives the editor's state through its public calls, as clicks and keys would, and checks the
 * cursor, anchor, selection, page list and notices after them. set_layout supplies the columns,
 * rows and zoom limit that vertical moves, paging and zooming work with. Saving has two halves:
 * save or save_new returns a plan and makes the state busy, and finish_save takes the outcome and
 * decides what is kept. The tests make up that outcome, so nothing is written to disk.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/editor/page_editor_state.h"

using namespace editor;
using D = MoveDirection;

namespace {

std::set<std::uint64_t> span(std::uint64_t from, std::uint64_t to) {
    std::set<std::uint64_t> out;
    for (auto i = from; i <= to; ++i) out.insert(i);
    return out;
}

// Gives the page numbers stored in the entries, not the positions. They stay the same when other
// pages are deleted, so the result shows which pages are left.
std::vector<std::uint64_t> page_numbers(const PageList& pages) {
    std::vector<std::uint64_t> out;
    for (const auto& p : pages) out.push_back(p.page);
    return out;
}

}  // namespace

TEST(PageEditorState, OpensOnTheViewersPage) {
    PageEditorState s(10, 4, "/d/a.pdf");
    EXPECT_EQ(s.cursor(), 4u);
    EXPECT_EQ(s.anchor(), 4u);
    EXPECT_EQ(s.selection(), span(4, 4));
    EXPECT_EQ(s.take_scroll_request(), ScrollRequest::Top);
    // A start page beyond the end is cut to the last one: 9 of 3 pages gives 2.
    EXPECT_EQ(PageEditorState(3, 9, "").cursor(), 2u);

    PageEditorState empty(0, 0, "");
    EXPECT_FALSE(empty.cursor());
    EXPECT_TRUE(empty.selection().empty());
    EXPECT_EQ(empty.take_scroll_request(), ScrollRequest::None);
    // On an empty list these calls must leave cursor and anchor unset and not create a position 0
    // that no page has.
    empty.move(D::Right);
    empty.extend(D::End);
    empty.select_all();
    EXPECT_FALSE(empty.cursor());
    EXPECT_FALSE(empty.anchor());
    EXPECT_TRUE(empty.selection().empty());
}

TEST(PageEditorState, TargetPositions) {
    struct Case {
        std::uint64_t length, columns, rows, cursor;
        D direction;
        std::uint64_t target;
    };
    // The edges differ by direction. Down from 7 with four columns would be 11 and stops at the
    // last page, 9, but Up from 1 has no row above and stays at 1. Paging moves columns * rows,
    // here 6: 1 goes to 7, 17 to 19 instead of 23, and 4 to 0.
    const Case cases[] = {
        {10, 4, 1, 5, D::Up, 1},       {10, 4, 1, 1, D::Up, 1},      {10, 4, 1, 5, D::Down, 9},
        {10, 4, 1, 9, D::Down, 9},     {10, 4, 1, 7, D::Down, 9},    {10, 4, 1, 0, D::Left, 0},
        {10, 4, 1, 9, D::Right, 9},    {10, 4, 1, 3, D::Right, 4},   {10, 4, 1, 5, D::Home, 0},
        {10, 4, 1, 5, D::End, 9},      {20, 3, 2, 1, D::PageDown, 7}, {20, 3, 2, 4, D::PageUp, 0},
        {20, 3, 2, 17, D::PageDown, 19}, {20, 3, 2, 13, D::PageUp, 7},
    };
    for (const auto& c : cases) {
        PageEditorState s(c.length, c.cursor, "");
        s.set_layout(c.columns, c.rows, 1);
        EXPECT_EQ(s.target(c.direction), c.target) << "from " << c.cursor << " dir " << int(c.direction);
    }
}

TEST(PageEditorState, MovesKeepTheSelectionAndExtendFromTheAnchor) {
    PageEditorState s(10, 0, "");
    s.set_layout(4, 1, 1);
    s.click(3, false, false);
    s.move(D::Right);
    s.move(D::Right);
    EXPECT_EQ(s.selection(), span(3, 3));
    EXPECT_EQ(s.take_scroll_request(), ScrollRequest::Nearest);
    // The two moves took the cursor to 5 and left the anchor at 3. Extending goes on from the
    // cursor to 6 and selects everything from the anchor up to there.
    s.extend(D::Right);
    EXPECT_EQ(s.selection(), span(3, 6));
    EXPECT_EQ(s.anchor(), 3u);
    EXPECT_EQ(s.cursor(), 6u);

    // After a delete there is no anchor: the range starts at the cursor.
    s.click(5, false, false);
    ASSERT_TRUE(s.delete_selected());
    EXPECT_EQ(s.cursor(), 5u);
    // The first extend sets the anchor at the cursor's old place, 5; the second keeps it, which
    // gives 5 to 7.
    s.extend(D::Right);
    s.extend(D::Right);
    EXPECT_EQ(s.selection(), span(5, 7));
    EXPECT_EQ(s.anchor(), 5u);
}

TEST(PageEditorState, ClickSelection) {
    PageEditorState s(10, 0, "");
    s.click(3, false, false);
    // The second argument is shift and the third is control.
    s.click(7, true, false);
    EXPECT_EQ(s.selection(), span(3, 7));
    EXPECT_EQ(s.anchor(), 3u);
    s.click(1, true, false);
    // A new range replaces the old one and starts from the same anchor, 3. Pages 4 to 7 are no
    // longer selected.
    EXPECT_EQ(s.selection(), span(1, 3));
    s.click(2, true, true);  // shift wins over control
    EXPECT_EQ(s.selection(), span(2, 3));

    s.click(3, false, true);  // control takes a selected page out
    EXPECT_EQ(s.selection(), span(2, 2));
    // Taking a page out still moves anchor and cursor to it, although it is no longer selected.
    EXPECT_EQ(s.anchor(), 3u);
    EXPECT_EQ(s.cursor(), 3u);
    s.click(2, false, true);
    EXPECT_TRUE(s.selection().empty());
    EXPECT_EQ(s.cursor(), 2u);
    EXPECT_EQ(s.take_scroll_request(), ScrollRequest::Top);  // still the opening's: clicks do not scroll

    // No anchor after an undo: a shift-click selects only its page.
    s.click(0, false, false);
    s.delete_selected();
    s.undo();
    s.click(4, true, false);
    EXPECT_EQ(s.selection(), span(4, 4));
    EXPECT_FALSE(s.anchor());
}

TEST(PageEditorState, SelectAllAndToggle) {
    PageEditorState s(4, 1, "");
    s.select_all();
    EXPECT_EQ(s.selection(), span(0, 3));
    // Selecting all sets the anchor to the first page but leaves the cursor where it was. Toggling
    // then moves the anchor to the cursor.
    EXPECT_EQ(s.anchor(), 0u);
    EXPECT_EQ(s.cursor(), 1u);
    s.toggle_cursor();
    EXPECT_EQ(s.selection(), (std::set<std::uint64_t>{0, 2, 3}));
    s.toggle_cursor();
    EXPECT_EQ(s.selection(), span(0, 3));
    EXPECT_EQ(s.anchor(), 1u);
}

TEST(PageEditorState, DeleteUndoRedo) {
    PageEditorState s(6, 2, "");
    s.click(5, false, true);
    EXPECT_EQ(s.selection(), (std::set<std::uint64_t>{2, 5}));
    ASSERT_TRUE(s.delete_selected());
    EXPECT_EQ(page_numbers(s.pages()), (std::vector<std::uint64_t>{0, 1, 3, 4}));
    // The cursor goes to the first deleted position, which now holds page 3. Nothing is selected
    // afterwards, so a second delete is refused.
    EXPECT_EQ(s.cursor(), 2u);
    EXPECT_FALSE(s.anchor());
    EXPECT_TRUE(s.selection().empty());
    EXPECT_FALSE(s.delete_selected());

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.pages().size(), 6u);
    // Undo brings back the pages and the cursor but not the selection they were deleted with.
    EXPECT_TRUE(s.selection().empty());
    EXPECT_EQ(s.cursor(), 2u);
    EXPECT_TRUE(s.can_redo());
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(page_numbers(s.pages()), (std::vector<std::uint64_t>{0, 1, 3, 4}));
    s.undo();
    s.click(0, false, false);
    s.delete_selected();  // a new edit ends the redo history
    EXPECT_FALSE(s.redo());

    s.select_all();
    s.delete_selected();
    EXPECT_TRUE(s.pages().empty());
    EXPECT_FALSE(s.cursor());
    s.undo();
    EXPECT_EQ(s.cursor(), 0u);  // no cursor before: 0
}

TEST(PageEditorState, BusyRefusesEditsButNotSelection) {
    PageEditorState s(5, 0, "/d/a.pdf");
    s.click(1, false, false);
    // The list must differ from the document first, as an unchanged one cannot be saved.
    s.delete_selected();
    ASSERT_TRUE(s.save(false));
    EXPECT_EQ(s.busy(), EditBusy::Overwriting);
    s.click(2, false, false);
    EXPECT_FALSE(s.delete_selected());
    EXPECT_FALSE(s.undo());
    EXPECT_FALSE(s.save(false));
    EXPECT_FALSE(s.save_new("/d/b.pdf", s.pages(), true));
    s.select_all();
    EXPECT_EQ(s.selection().size(), 4u);
}

TEST(PageEditorState, Zoom) {
    PageEditorState s(5, 0, "");
    s.set_layout(1, 1, 2.0f);
    // The zoom is already at its lower end of 1. The value stays, but the change is still
    // reported, once, until it is taken.
    s.zoom_out();
    EXPECT_FLOAT_EQ(s.zoom(), 1.0f);
    EXPECT_TRUE(s.take_zoom_changed());
    EXPECT_FALSE(s.take_zoom_changed());
    // Ten steps of 1.15 would reach about 4, so this shows the limit of 2 being held.
    for (int i = 0; i < 10; ++i) s.zoom_in();
    EXPECT_FLOAT_EQ(s.zoom(), 2.0f);
    s.zoom_in();  // at the top: the value stays, the row is centred again
    EXPECT_FLOAT_EQ(s.zoom(), 2.0f);
    EXPECT_TRUE(s.take_zoom_changed());
    // A wheel movement of 0 is no step and must not report a change.
    s.wheel_zoom(0);
    EXPECT_FALSE(s.take_zoom_changed());
    s.wheel_zoom(-120);
    EXPECT_NEAR(s.zoom(), 2.0f / 1.15f, 1e-4);

    // A stored zoom above a smaller limit: zoom in keeps it, zoom out steps from the limit.
    PageEditorState t(5, 0, "");
    t.set_layout(1, 1, 3.0f);
    for (int i = 0; i < 20; ++i) t.zoom_in();
    t.set_layout(1, 1, 2.3f);
    t.zoom_in();
    EXPECT_FLOAT_EQ(t.zoom(), 3.0f);
    t.zoom_out();
    // The step starts from the limit, 2.3 / 1.15 = 2, and not from the stored 3, which would give
    // about 2.6 and still be above the limit.
    EXPECT_NEAR(t.zoom(), 2.3f / 1.15f, 1e-4);
}

TEST(PageEditorState, SaveAndClose) {
    PageEditorState s(6, 0, "/d/report.pdf");
    EXPECT_FALSE(s.save(true));  // unchanged
    s.click(1, false, false);
    s.delete_selected();
    s.undo();
    EXPECT_FALSE(s.save(true));  // equal again
    EXPECT_TRUE(s.can_close_now());

    s.click(1, false, false);
    s.delete_selected();
    EXPECT_FALSE(s.can_close_now());

    // Extract does not count as saved.
    s.click(4, false, false);
    s.click(2, false, true);
    // With page 1 deleted the list is 0, 2, 3, 4, 5, so positions 2 and 4 hold pages 3 and 5. They
    // come in list order, although position 4 was clicked first.
    EXPECT_EQ(page_numbers(s.selected_pages()), (std::vector<std::uint64_t>{3, 5}));
    // The last argument tells whether this save counts as saving the document. It is false for an
    // extract, so closing is still held back after it succeeds.
    auto plan = s.save_new("/d/x.pdf", s.selected_pages(), false);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->outputs.size(), 1u);
    EXPECT_FALSE(plan->replace_path);
    ASSERT_TRUE(s.finish_save({engine::SaveOutcome::Written{.files = 1}}));
    ASSERT_TRUE(s.notice());
    EXPECT_EQ(s.notice()->kind, EditNotice::Kind::Saved);
    EXPECT_EQ(s.notice()->name, "x.pdf");
    EXPECT_EQ(s.notice()->saved_path, "/d/x.pdf");
    EXPECT_FALSE(s.can_close_now());
    EXPECT_FALSE(s.finish_save({engine::SaveOutcome::Written{}}));  // no save runs

    // Save As of the whole list does.
    ASSERT_TRUE(s.save_new("/d/y.pdf", s.pages(), true));
    EXPECT_FALSE(s.notice());
    s.finish_save({engine::SaveOutcome::Written{.files = 1}});
    EXPECT_TRUE(s.can_close_now());
    // Two separate questions: the list is saved elsewhere and may be closed, but it still differs
    // from the opened document.
    EXPECT_FALSE(s.unchanged());

    // A failed save changes nothing but the notice.
    const auto before = s.pages();
    s.click(0, false, false);
    ASSERT_TRUE(s.save_new("/d/z.pdf", s.pages(), true));
    const auto finish = s.finish_save({engine::SaveOutcome::Failed{.kind = EditError::WriteFailed}});
    ASSERT_TRUE(finish);
    // The document on disk was not touched by a failed write to another path, so there is nothing
    // to reload.
    EXPECT_FALSE(finish->reload_with_last_page);
    EXPECT_TRUE(s.notice()->is_error());
    EXPECT_FALSE(s.notice()->saved_path);
    EXPECT_TRUE(same_pages(s.pages(), before));
    EXPECT_TRUE(s.can_undo());
    EXPECT_EQ(s.busy(), EditBusy::Idle);
}

TEST(PageEditorState, OverwriteStartsAfresh) {
    PageEditorState s(10, 9, "/d/report.pdf");
    s.click(1, false, false);
    s.click(5, true, false);
    // Removes positions 1 to 5 of 10 and leaves pages 0, 6, 7, 8 and 9. End then puts the cursor
    // on the last position, 4.
    s.delete_selected();  // 5 left
    s.move(D::End);
    auto plan = s.save(true);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->replace_path, "/d/report.pdf");
    EXPECT_EQ(plan->backup_path, "/d/report.bak.pdf");
    ASSERT_EQ(plan->outputs.size(), 1u);
    EXPECT_EQ(plan->outputs[0].path, "/d/report.pdf");
    EXPECT_EQ(plan->outputs[0].pages.size(), 5u);

    const auto finish =
        s.finish_save({engine::SaveOutcome::OverwrittenWithBackup{.backup_path = "/d/report.bak.pdf"}});
    ASSERT_TRUE(finish);
    // The index of the last page in the list, 5 - 1 = 4.
    EXPECT_EQ(finish->reload_with_last_page, 4u);
    EXPECT_TRUE(finish->started_afresh);
    // The file now holds just these five pages, so the entries are numbered afresh from 0. The old
    // numbers 6 to 9 would point past its end, which is also why the undo history is dropped.
    EXPECT_EQ(page_numbers(s.pages()), (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(s.unchanged());
    EXPECT_TRUE(s.can_close_now());
    EXPECT_EQ(s.cursor(), 4u);
    EXPECT_TRUE(s.selection().empty());
    EXPECT_FALSE(s.can_undo());
    EXPECT_EQ(s.notice()->kind, EditNotice::Kind::OverwrittenWithBackup);
    EXPECT_EQ(s.notice()->name, "report.bak.pdf");

    // Without backup; a failed replace reloads but keeps the list.
    s.click(0, false, false);
    s.delete_selected();
    plan = s.save(false);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->backup_path);
    const auto failed = s.finish_save({engine::SaveOutcome::Failed{.kind = EditError::ReplaceFailed}});
    // Unlike a failed write, a failed replace asks for a reload, here with 4 - 1 = 3. The edits
    // and their history stay, so the user can try again.
    EXPECT_EQ(failed->reload_with_last_page, 3u);
    EXPECT_FALSE(failed->started_afresh);
    EXPECT_EQ(s.pages().size(), 4u);
    EXPECT_TRUE(s.can_undo());
    EXPECT_EQ(s.notice()->error, EditError::ReplaceFailed);

    EXPECT_FALSE(PageEditorState(3, 0, "").overwrite({{0, 1}}, false));  // no document path
}
