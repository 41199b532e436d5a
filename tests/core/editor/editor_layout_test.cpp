/*
 * Checks the editor's window arithmetic with fixed inputs, then the functions that choose and
 * compare paths for saving. The layout from grid_layout is passed on to prefetch_range, and the
 * size from fit_page to thumbnail_key, so an error in the first of a pair also shows in the
 * second. Real files are created just for the same-file checks, where links matter; the other
 * paths are treated as text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/editor/editor_layout.h"
#include "core/editor/save_paths.h"
#include "core/util/paths.h"
#include "platform/platform.h"

using namespace editor;

TEST(EditorLayout, GeometryOfTheWindow) {
    struct Case {
        float w, h, zoom;
        float editor_w, editor_h, max_zoom, cell_w, cell_h, pitch;
        std::uint64_t columns, visible;
    };
    // The expected cells fit 112 * zoom + 16 wide and 150 * zoom + 36 high, with a pitch 10 larger
    // than the height. The last row asks for zoom 9 but gets the limit: 150 * 3.4667 + 36 = 556.
    const Case cases[] = {
        {1280, 800, 1, 1056, 648, 3.4667f, 128, 186, 196, 7, 2},
        {800, 600, 1, 688, 478, 2.3333f, 128, 186, 196, 4, 2},
        {1280, 800, 2, 1056, 648, 3.4667f, 240, 336, 346, 4, 1},
        {1280, 800, 9, 1056, 648, 3.4667f, 404.27f, 556, 566, 2, 1},
    };
    for (const auto& c : cases) {
        const GridLayout g = grid_layout(c.w, c.h, c.zoom, 100);
        EXPECT_NEAR(g.editor_width, c.editor_w, 0.01) << c.w;
        EXPECT_NEAR(g.editor_height, c.editor_h, 0.01);
        EXPECT_NEAR(g.max_zoom, c.max_zoom, 0.001);
        EXPECT_NEAR(g.cell_width, c.cell_w, 0.1);
        EXPECT_NEAR(g.cell_height, c.cell_h, 0.1);
        EXPECT_NEAR(g.row_pitch, c.pitch, 0.1);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.visible_rows, c.visible);
    }
    // A window too small for one cell still gives one column, one visible row and a zoom limit of
    // 1. With one column, three pages need three rows.
    const GridLayout tiny = grid_layout(10, 10, 5, 3);
    EXPECT_EQ(tiny.columns, 1u);
    EXPECT_EQ(tiny.visible_rows, 1u);
    EXPECT_FLOAT_EQ(tiny.max_zoom, 1);
    EXPECT_EQ(tiny.rows, 3u);
}

TEST(EditorLayout, DialogFrames) {
    struct Case {
        float w, h, width, margin;
    };
    // The widths fit one rule: 85 percent of the window, raised to at least 720, then held to the
    // window less 32. For 700 that is 595, then 720, then 668. The margin is 7.5 percent of the
    // height.
    for (const Case c : {Case{1000, 700, 850, 52.5f}, Case{800, 600, 720, 45}, Case{700, 600, 668, 45}}) {
        const DialogFrame f = dialog_frame(c.w, c.h);
        EXPECT_FLOAT_EQ(f.width, c.width) << c.w;
        EXPECT_FLOAT_EQ(f.top_margin, c.margin) << c.w;
    }
}

TEST(EditorLayout, PrefetchRows) {
    const GridLayout g = grid_layout(1280, 800, 1, 100);
    EXPECT_EQ(prefetch_range(g, 100, 0), (PositionRange{0, 35}));
    // Offset 1000 / pitch 196 puts row 5 at the top. The range runs from one row above it up to
    // row 10, not included: 4 * 7 = 28 to 10 * 7 = 70. At offset 0 there is no row above, so it is
    // 0 to 35.
    EXPECT_EQ(prefetch_range(g, 100, 1000), (PositionRange{28, 70}));
    EXPECT_EQ(prefetch_range(g, 100, 1e6f), (PositionRange{91, 100}));  // far past the end: the last rows
    const GridLayout few = grid_layout(1280, 800, 1, 3);
    EXPECT_EQ(prefetch_range(few, 3, 0), (PositionRange{0, 3}));
    EXPECT_EQ(prefetch_range(grid_layout(1280, 800, 1, 0), 0, 0), (PositionRange{0, 0}));
}

TEST(EditorLayout, FittedThumbnails) {
    // The tighter side sets the scale: 112 / 842 is less than 150 / 595, so the width fills the
    // box and the height becomes 595 * 112 / 842 = 79.15.
    const FittedSize landscape = fit_page(values::PageSize{842, 595}, 112, 150);
    EXPECT_NEAR(landscape.width, 112, 0.01);
    EXPECT_NEAR(landscape.height, 79.15, 0.01);
    EXPECT_EQ(thumbnail_key({0, 3}, landscape, 1), (ThumbnailKey{0, 3, 112, 79}));
    // The key holds whole pixels after scaling: 79.15 * 2 = 158.3 becomes 158. A different display
    // scale therefore gives a different key for the same page.
    EXPECT_EQ(thumbnail_key({2, 1}, landscape, 2), (ThumbnailKey{2, 1, 224, 158}));
    // A page of unknown size is laid out as 595 x 842, where the height is the tighter side.
    const FittedSize unknown = fit_page(std::nullopt, 112, 150);
    EXPECT_NEAR(unknown.width, 595 * (150.0 / 842), 0.01);
    EXPECT_NEAR(unknown.height, 150, 0.01);
    const FittedSize zero = fit_page(values::PageSize{0, 0}, 112, 150);  // as 1 x 1
    EXPECT_FLOAT_EQ(zero.width, 112);
    EXPECT_FLOAT_EQ(zero.height, 112);
    // Labels count positions from 1, and a page from another source than 0 gets a plus sign.
    EXPECT_EQ(cell_label(0, {0, 0}), "1");
    EXPECT_EQ(cell_label(4, {2, 0}), "5+");
}

TEST(EditorLayout, ButtonWidthsAndStates) {
    // The longer label decides. The values fit 40 plus 7.5 for a Latin letter, so "Overwrite"
    // gives 40 + 9 * 7.5 = 107.5, and 14 for a Japanese character, so four give 96. Short labels
    // fall back to a minimum of 88 here and 64 for the close button.
    EXPECT_FLOAT_EQ(save_button_width("Save As", "Overwrite"), 107.5f);
    EXPECT_FLOAT_EQ(save_button_width("保存する", "上書き"), 96);
    EXPECT_FLOAT_EQ(save_button_width("ab", "cd"), 88);
    EXPECT_FLOAT_EQ(close_button_width("Close"), 77.5f);
    EXPECT_FLOAT_EQ(close_button_width(""), 64);

    // busy, selection, empty, unchanged, undo, redo, zoom, max
    EXPECT_EQ(button_states(false, true, false, false, true, false, 1.0011f, 2),
              (ButtonStates{.combine = true, .insert = true, .extract = true, .delete_pages = true, .undo = true,
                            .redo = false, .zoom_out = true, .zoom_in = true, .save_as = true, .overwrite = true}));
    // While busy only zooming stays possible, even with a selection and both histories filled.
    // Zoom 1.0009 already counts as the lower end, while 1.0011 above did not, so the tolerance is
    // about 0.001.
    EXPECT_EQ(button_states(true, true, false, false, true, true, 1.0009f, 2),
              (ButtonStates{.zoom_out = false, .zoom_in = true}));
    EXPECT_EQ(button_states(false, false, true, true, false, false, 2, 2.0005f),
              (ButtonStates{.combine = true, .zoom_out = true}));
}

TEST(SavePaths, NamesAndSameFile) {
    EXPECT_EQ(proposed_file_name("/docs/report.pdf", "_edited"), "report_edited.pdf");
    EXPECT_EQ(proposed_file_name("", "_x"), "PDF_x.pdf");
    EXPECT_EQ(start_folder("/docs/report.pdf"), "/docs");
    EXPECT_FALSE(start_folder(""));
    EXPECT_EQ(with_pdf_extension("/d/name"), "/d/name.pdf");
    EXPECT_EQ(with_pdf_extension("/d/name.txt"), "/d/name.txt");

    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "tarvok-save-paths";
    // A folder left by an aborted run would make create_symlink and create_hard_link throw,
    // because their targets already exist.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "a.pdf") << "x";
    std::ofstream(dir / "b.pdf") << "x";
    fs::create_symlink(dir / "a.pdf", dir / "link.pdf");
    fs::create_hard_link(dir / "a.pdf", dir / "hard.pdf");
    const auto p = [&](const char* name) { return (dir / name).string(); };
    // The path texts differ in these three cases, so the answer has to come from the files
    // themselves or a resolved path. A missing file is the same as none.
    EXPECT_TRUE(is_same_file(p("a.pdf"), p("link.pdf")));
    EXPECT_TRUE(is_same_file(p("a.pdf"), p("hard.pdf")));
    EXPECT_TRUE(is_same_file(p("a.pdf"), (dir / "." / "a.pdf").string()));
    EXPECT_FALSE(is_same_file(p("a.pdf"), p("b.pdf")));
    EXPECT_FALSE(is_same_file(p("a.pdf"), p("missing.pdf")));
    fs::remove_all(dir);
}

// Near the system's limit of a name, the proposed name and the backup's are
// cut to fit; names that fit stay as they were, and two long names that
// begin alike keep two backups.
TEST(SavePaths, LongNamesAreCutToFit) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "tarvok-save-paths-long";
    const std::string folder = dir.string();
    const std::size_t room = util::room_for_name(folder);
    const std::string stem(246, 's');  // 250 bytes with ".pdf"
    const std::string doc = (dir / (stem + ".pdf")).string();

    const std::string proposed = proposed_file_name(doc, "_edited");
    EXPECT_EQ(proposed.size(), room);
    // "_edited.pdf" takes 11 bytes and is kept whole; the stem gives way. With room for 255 bytes,
    // 244 of the 246 letters remain.
    EXPECT_EQ(proposed, std::string(room - 11, 's') + "_edited.pdf");
    const std::string japanese = proposed_file_name(doc, "_\xE7\xB7\xA8\xE9\x9B\x86");  // _編集
    EXPECT_LE(platform::name_length(japanese), room);
    EXPECT_TRUE(japanese.ends_with("_\xE7\xB7\xA8\xE9\x9B\x86.pdf"));

    EXPECT_EQ(backup_path_for((dir / "report.pdf").string()), (dir / "report.bak.pdf").string());
    // Both names share their first 246 letters, so a plain cut would make them equal and one
    // backup would replace the other.
    const std::string first = backup_path_for((dir / (stem + "-first.pdf")).string());
    const std::string second = backup_path_for((dir / (stem + "-second.pdf")).string());
    EXPECT_NE(first, second);
    for (const std::string& backup : {first, second}) {
        const std::string name = fs::path(backup).filename().string();
        // The stem's first characters, a mark of the whole name, the suffix.
        EXPECT_EQ(name.size(), room);
        // The 17 bytes behind the letters are "~", eight characters of the mark and the eight of
        // ".bak.pdf".
        EXPECT_TRUE(name.starts_with(std::string(room - 17, 's') + "~") && name.ends_with(".bak.pdf")) << name;
        EXPECT_EQ(fs::path(backup).parent_path(), dir);
    }
    EXPECT_EQ(first, backup_path_for((dir / (stem + "-first.pdf")).string())) << "the same each time";
}
