/*
 * Follows inserted files from the request to the finished undo step. queue_jobs or drop_files
 * fills a queue, run_next_job starts one job and gives it a source id, and finish_insert takes the
 * answer for that id and puts the pages in the list; the notice comes when the queue has run out.
 * The tests make up the answers, so the paths in these jobs need not exist. Further tests cover
 * the index arithmetic, the table of edit commands with their guards, and the reading of source
 * files from disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/commands/command.h"
#include "core/editor/editor_commands.h"
#include "core/editor/insert_jobs.h"
#include "core/editor/page_editor_state.h"

using namespace editor;
using engine::EditError;
using engine::PageSize;
namespace fs = std::filesystem;

namespace {

// Both ends are included: span(6, 8) is 6, 7 and 8.
std::set<std::uint64_t> span(std::uint64_t from, std::uint64_t to) {
    std::set<std::uint64_t> out;
    for (auto i = from; i <= to; ++i) out.insert(i);
    return out;
}

// Pages of the document itself, source 0, show as a bare number and inserted ones as
// "source:page", so "0 1:0 1:1" is one own page followed by two from source 1.
std::string labels(const PageList& pages) {
    std::string out;
    for (const auto& p : pages) {
        if (!out.empty()) out += ' ';
        out += (p.source_id == 0 ? std::string() : std::to_string(p.source_id) + ":") + std::to_string(p.page);
    }
    return out;
}

SourceResult pages(std::size_t n) { return std::vector<PageSize>(n, PageSize{100, 200}); }

// Runs every queued job to its end with the given results, in order.
void run_all(PageEditorState& s, std::uint64_t& next_id, const std::vector<SourceResult>& results) {
    // Counts in the caller's variable, so ids go on rising over several jobs and the caller can
    // see how many were used.
    auto ids = [&] { return next_id++; };
    for (const auto& result : results) {
        auto started = s.run_next_job(ids);
        ASSERT_TRUE(started);
        EXPECT_EQ(s.busy(), EditBusy::Loading);
        EXPECT_TRUE(s.finish_insert(started->source_id, result));
    }
    // The number of results must equal the number of queued jobs. A job left over would start here
    // and fail the check.
    EXPECT_FALSE(s.run_next_job(ids));
}

}  // namespace

TEST(InsertJobs, InsertIndex) {
    struct Case {
        InsertPosition position;
        std::set<std::uint64_t> selection;
        std::uint64_t length, index;
    };
    // "Before" uses the first selected position and "after" the one behind the last, so {2, 5}
    // gives 2 and 6. Without a selection both mean the end, and an index past the end, such as 40
    // of 10, is cut to the length.
    const Case cases[] = {
        {InsertPosition::before(), {2, 5}, 10, 2},   {InsertPosition::after(), {2, 5}, 10, 6},
        {InsertPosition::before(), {}, 10, 10},      {InsertPosition::after(), {}, 10, 10},
        {InsertPosition::end(), {2}, 10, 10},        {InsertPosition::at(4), {0}, 10, 4},
        {InsertPosition::at(40), {}, 10, 10},        {InsertPosition::after(), {9}, 10, 10},
        {InsertPosition::before(), {0}, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(insert_index(c.position, c.selection, c.length), c.index);
}

TEST(InsertJobs, DropIndex) {
    // Cells 100 wide, pitch 110 across and 150 down, four columns.
    struct Case {
        float x, y, scroll;
        std::uint64_t length, index;
    };
    // Worked example for {370, 160}: 160 / 150 is row 1, 370 / 110 is column 3, and 370 - 330 = 40
    // lies in the left half of the cell, so the index is 4 + 3 = 7. The right half would add one.
    // A scroll offset is negative when scrolled down, so y = 10 with -300 means 310 in the grid.
    const Case cases[] = {
        {10, 10, 0, 10, 0},     // left half of the first cell
        {60, 10, 0, 10, 1},     // right half of it
        {105, 10, 0, 10, 1},    // the gap after it
        {370, 160, 0, 10, 7},   // left half of the last cell of the second row
        {900, 160, 0, 10, 8},   // beyond the right edge: after that row's last cell
        {10, 460, 0, 10, 10},   // below the last row
        {60, 10, -300, 10, 9},  // scrolled down two rows: row 2's first cell, right half
        {10, 10, 0, 0, 0},      // empty grid
        {-50, -50, 0, 10, 0},   // above and left of the grid
        {390, 310, 0, 10, 10},  // the third row's fourth cell is past the end
    };
    for (const auto& c : cases) {
        // The same 20 and 30 are added to the pointer and to the grid's origin, so the result is
        // right only if the origin is subtracted.
        const DropGeometry g{.pointer_x = c.x + 20, .pointer_y = c.y + 30, .grid_x = 20, .grid_y = 30,
                             .scroll_offset = c.scroll, .columns = 4, .row_pitch = 150, .cell_width = 100};
        EXPECT_EQ(drop_index(g, c.length), c.index) << c.x << "," << c.y;
    }
    // Zero columns must still give an index and not a division by zero. The pointer at 60 is past
    // the middle of the 100 wide cell, hence 1.
    EXPECT_EQ(drop_index(DropGeometry{.pointer_x = 60, .columns = 0, .cell_width = 100}, 5), 1u);
}

TEST(InsertJobs, SplitsDroppedPathsKeepingOrder) {
    // The extension is compared without regard to case and must match in full. "/a/.pdf" has a
    // name but no extension, so it goes to the others.
    const auto split = split_dropped({"/a/a.pdf", "/a/notes.txt", "/a/B.PDF", "/a/.pdf", "/a/x.pdfx", "/a/c.Pdf"});
    EXPECT_EQ(split.pdfs, (std::vector<std::string>{"/a/a.pdf", "/a/B.PDF", "/a/c.Pdf"}));
    EXPECT_EQ(split.others, (std::vector<std::string>{"/a/notes.txt", "/a/.pdf", "/a/x.pdfx"}));
}

TEST(InsertJobs, CombineRunsJobsInOrderWithOneUndoStepEach) {
    PageEditorState s(10, 0, "/d/doc.pdf");
    std::uint64_t next = 1;
    s.queue_jobs({"/a.pdf", "/b.pdf"}, InsertPosition::end());
    run_all(s, next, {pages(3), pages(2)});
    EXPECT_EQ(labels(s.pages()), "0 1 2 3 4 5 6 7 8 9 1:0 1:1 1:2 2:0 2:1");
    // The selection ends on the pages of the last job only: 10 + 3 puts its two pages at 13 and
    // 14, with cursor and anchor on the first of them.
    EXPECT_EQ(s.selection(), span(13, 14));
    EXPECT_EQ(s.cursor(), 13u);
    EXPECT_EQ(s.anchor(), 13u);
    ASSERT_TRUE(s.notice());
    EXPECT_EQ(s.notice()->kind, EditNotice::Kind::Inserted);
    // The notice covers the whole run, 3 + 2 pages, while the undo below takes back only the
    // second job.
    EXPECT_EQ(s.notice()->count, 5u);
    EXPECT_EQ(s.busy(), EditBusy::Idle);
    EXPECT_EQ(s.source_sizes().at(2).size(), 2u);
    EXPECT_EQ(s.take_scroll_request(), ScrollRequest::Nearest);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(labels(s.pages()), "0 1 2 3 4 5 6 7 8 9 1:0 1:1 1:2");
}

TEST(InsertJobs, BeforeAndAfterReadTheSelectionWhenTheJobCompletes) {
    for (const bool after : {true, false}) {
        PageEditorState s(10, 2, "");
        // The editor opens with page 2 selected; the control-click adds 5 to it.
        s.click(5, false, true);  // positions 2 and 5
        std::uint64_t next = 1;
        s.queue_jobs({"/a.pdf"}, after ? InsertPosition::after() : InsertPosition::before());
        run_all(s, next, {pages(3)});
        // The new pages replace the selection. "After" puts three pages behind position 5, at 6 to
        // 8; "before" puts them at 2 to 4.
        EXPECT_EQ(s.selection(), after ? span(6, 8) : span(2, 4));
    }
}

TEST(InsertJobs, ChainingOfDroppedJobs) {
    // a, b and c dropped after cell 4 follow each other; a failed job keeps
    // its successor's index, so c lands where b would have.
    struct Case {
        std::vector<SourceResult> results;
        std::string list;
    };
    // First case: a fills 5 and 6, b goes to 7 and c to 8. In the second b fails and c takes 7,
    // yet c's pages carry source 3, because the failed job had already used id 2.
    const Case cases[] = {
        {{pages(2), pages(1), pages(2)}, "0 1 2 3 4 1:0 1:1 2:0 3:0 3:1 5"},
        {{pages(2), EditError::SourceUnreadable, pages(1)}, "0 1 2 3 4 1:0 1:1 3:0 5"},
    };
    for (const auto& c : cases) {
        PageEditorState s(6, 0, "");
        ASSERT_EQ(s.drop_files({"/a.pdf", "/b.pdf", "/c.pdf"}, 5), DropResult::Queued);
        std::uint64_t next = 1;
        run_all(s, next, c.results);
        EXPECT_EQ(labels(s.pages()), c.list);
    }
}

TEST(InsertJobs, EndOfRunNotice) {
    struct Case {
        const char* name;
        std::vector<SourceResult> results;
        bool rejected_in_drop;
        std::optional<EditNotice::Kind> kind;
        EditError error;
        std::uint64_t count;
    };
    // An error outweighs pages that did go in: 3 inserted pages followed by SourceLocked and
    // NotOpen give a notice of SourceLocked alone. An answer with zero pages is treated as an
    // error too.
    const Case cases[] = {
        {"count", {pages(3), pages(4)}, false, EditNotice::Kind::Inserted, {}, 7},
        {"first error wins over count", {pages(3), EditError::SourceLocked, EditError::NotOpen}, false,
         EditNotice::Kind::Error, EditError::SourceLocked, 0},
        {"no pages is unreadable", {pages(0)}, false, EditNotice::Kind::Error, EditError::SourceUnreadable, 0},
        {"a rejected file of the drop", {pages(1)}, true, EditNotice::Kind::Error, EditError::SourceUnreadable, 0},
        {"an error before it wins", {EditError::SourceLocked}, false, EditNotice::Kind::Error, EditError::SourceLocked, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageEditorState s(4, 0, "");
        std::vector<std::string> paths(c.results.size(), "/x.pdf");
        // The rejected file does not stop the drop. The PDF beside it is queued and inserted, but
        // the run still ends with an error notice.
        if (c.rejected_in_drop) paths.push_back("/notes.txt");
        ASSERT_EQ(s.drop_files(paths, 0), DropResult::Queued);
        std::uint64_t next = 1;
        run_all(s, next, c.results);
        ASSERT_TRUE(s.notice());
        EXPECT_EQ(s.notice()->kind, *c.kind);
        if (*c.kind == EditNotice::Kind::Error) EXPECT_EQ(s.notice()->error, c.error);
        else EXPECT_EQ(s.notice()->count, c.count);
        // The error and the count gathered during a run are reset at its end; otherwise they would
        // show up in the notice of the next run.
        EXPECT_FALSE(s.pending_error());
        EXPECT_EQ(s.inserted_count(), 0u);
    }
}

TEST(InsertJobs, IdsStaleAnswersDropsAndBusy) {
    PageEditorState s(4, 0, "");
    // Only other files: the notice at once, nothing queued, not busy.
    EXPECT_EQ(s.drop_files({"/notes.txt"}, 0), DropResult::Rejected);
    ASSERT_TRUE(s.notice());
    EXPECT_EQ(s.notice()->error, EditError::SourceUnreadable);
    EXPECT_TRUE(s.insert_queue().empty());
    EXPECT_EQ(s.drop_files({}, 0), DropResult::Ignored);

    // Starting at 7 shows that the ids come from the callback and are not counted by the state
    // itself.
    std::uint64_t next = 7;
    s.queue_jobs({"/a.pdf", "/a.pdf"}, InsertPosition::end());
    auto first = s.run_next_job([&] { return next++; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->source_id, 7u);
    EXPECT_FALSE(s.notice());  // cleared at the start of each job
    EXPECT_FALSE(s.run_next_job([&] { return next++; }));  // one job at a time
    EXPECT_EQ(s.drop_files({"/c.pdf"}, 0), DropResult::Ignored);  // busy
    // An answer with an id other than the running job's is refused and leaves that job running, so
    // the real answer for 7 is still accepted below.
    EXPECT_FALSE(s.finish_insert(3, pages(1)));  // not the running job's answer
    EXPECT_FALSE(s.delete_selected());
    EXPECT_TRUE(s.finish_insert(7, EditError::SourceUnreadable));
    auto second = s.run_next_job([&] { return next++; });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->source_id, 8u);  // a failed job used up its id
}

TEST(InsertJobs, PositionList) {
    PageEditorState s(4, 0, "");
    // The list has two entries: 0 is "before" and 1 is "after", which is chosen at first.
    EXPECT_EQ(s.insert_choice(), 1u);
    EXPECT_EQ(s.chosen_position(), InsertPosition::after());
    ASSERT_TRUE(s.toggle_position_list());
    EXPECT_TRUE(s.position_list_open());
    EXPECT_EQ(s.position_highlight(), 1u);
    s.step_position_highlight();
    EXPECT_EQ(s.position_highlight(), 0u);
    // Stepping wraps around, so two steps lead from 0 over 1 back to 0. The highlight becomes the
    // choice only when it is confirmed.
    s.step_position_highlight();
    s.step_position_highlight();
    s.confirm_position();
    EXPECT_FALSE(s.position_list_open());
    EXPECT_EQ(s.chosen_position(), InsertPosition::before());
    // Escape keeps the choice; the next opening highlights it.
    ASSERT_TRUE(s.request_position_list(true));
    EXPECT_EQ(s.position_highlight(), 0u);
    s.step_position_highlight();
    s.close_position_list();
    EXPECT_EQ(s.insert_choice(), 0u);
    ASSERT_TRUE(s.toggle_position_list());
    s.choose_position(1);
    EXPECT_EQ(s.insert_choice(), 1u);
    EXPECT_FALSE(s.position_list_open());

    // Opening needs an idle editor with a selection; closing always works.
    PageEditorState none(0, 0, "");
    EXPECT_FALSE(none.toggle_position_list());
    EXPECT_FALSE(none.position_list_open());
    ASSERT_TRUE(s.toggle_position_list());
    s.queue_jobs({"/a.pdf"}, InsertPosition::end());
    std::uint64_t next = 1;
    ASSERT_TRUE(s.run_next_job([&] { return next++; }));
    // The list was opened before the job began. While busy the toggle can still close it, but the
    // next two calls, which would open it, are refused.
    EXPECT_TRUE(s.toggle_position_list());
    EXPECT_FALSE(s.position_list_open());
    EXPECT_FALSE(s.toggle_position_list());
    EXPECT_FALSE(s.request_position_list(true));
}

TEST(EditorRoutes, EveryEditCommandOnceWithItsGuard) {
    // A multiset keeps duplicates, so a command routed twice makes the comparison fail; a plain
    // set would hide it.
    std::multiset<std::string> routed;
    for (const auto& r : editor_routes()) routed.insert(std::string(r.command));
    std::multiset<std::string> edit_commands;
    for (const auto& c : commands::command_registry())
        if (c.name.starts_with("pdf_viewer::Edit")) edit_commands.insert(std::string(c.name));
    // A fixed count: adding or removing a command with this prefix means changing it here as well.
    EXPECT_EQ(edit_commands.size(), 31u);
    EXPECT_EQ(routed, edit_commands);

    auto guard_of = [](std::string_view name) {
        for (const auto& r : editor_routes())
            if (r.command == name) return r.guard;
        // An unknown name gives the same answer as a command without a guard. That each command
        // has a route is shown by the comparison above, not by this lookup.
        return CommandGuard::None;
    };
    EXPECT_EQ(guard_of("pdf_viewer::EditInsert"), CommandGuard::Selection);
    EXPECT_EQ(guard_of("pdf_viewer::EditExtract"), CommandGuard::Selection);
    EXPECT_EQ(guard_of("pdf_viewer::EditToggleFocus"), CommandGuard::CursorInList);
    EXPECT_EQ(guard_of("pdf_viewer::EditMovePageDown"), CommandGuard::NonEmptyList);
    EXPECT_EQ(guard_of("pdf_viewer::EditExtendPageDown"), CommandGuard::None);
    // A direction must be present for Move and Extend, and absent for the other operations.
    for (const auto& r : editor_routes())
        EXPECT_EQ(r.direction.has_value(), r.op == EditorOp::Move || r.op == EditorOp::Extend) << r.command;

    PageEditorState full(4, 0, "");
    PageEditorState empty(0, 0, "");
    PageEditorState unselected(4, 0, "");
    // Takes the opening page out of the selection while the cursor stays on it. That separates the
    // Selection guard, which now fails, from CursorInList, which still passes.
    unselected.toggle_cursor();
    struct Case {
        CommandGuard guard;
        bool full, empty, unselected;
    };
    const Case cases[] = {
        {CommandGuard::None, true, true, true},
        {CommandGuard::Selection, true, false, false},
        {CommandGuard::NonEmptyList, true, false, true},
        {CommandGuard::CursorInList, true, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(guard_passes(c.guard, full), c.full);
        EXPECT_EQ(guard_passes(c.guard, empty), c.empty);
        EXPECT_EQ(guard_passes(c.guard, unselected), c.unselected);
    }
}

TEST(ReadSourceFile, OnlyRegularFilesWithinTheCap) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("tarvok-read-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string small = (dir / "a.pdf").string();
    std::ofstream(small, std::ios::binary) << "%PDF-1.7 x";
    auto bytes = read_source_file(small);
    ASSERT_TRUE(bytes);
    // The text is 10 bytes long, so the cap of 9 below is exceeded by exactly one.
    EXPECT_EQ(bytes->size(), 10u);
    EXPECT_FALSE(read_source_file(small, 9));  // one byte over the cap

    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // reader that did not rule it out would hang the test.
    const std::string fifo = (dir / "fifo.pdf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = (dir / "sparse.pdf").string();
    {
        std::ofstream out(sparse, std::ios::binary);
        // Seeking to 3 GiB and writing one byte gives a file with a huge size that needs little
        // disk space where sparse files are supported. It must exceed the default cap.
        out.seekp(std::streamoff{3} << 30);
        out.put('x');
    }
    // /dev/zero never ends and reports no useful size, so a check of the size alone would not stop
    // a reader there. These paths must give one and the same error.
    const std::string unreadable[] = {fifo, "/dev/zero", dir.string(), (dir / "missing.pdf").string(), sparse};
    for (const auto& path : unreadable) {
        auto result = read_source_file(path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), EditError::SourceUnreadable);
    }
    fs::remove_all(dir);
}
