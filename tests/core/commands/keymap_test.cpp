/*
 * Checks the default key bindings and the two lookups of a Keymap: from a keystroke under a path
 * of contexts to the command that runs, and from a command in one context back to the keystroke
 * shown for it. The first test compares the raw binding table row by row; later ones load it into
 * a Keymap and query that. The winner depends first on how deep a binding's context lies in the
 * path and then on the order of adding, so moving a row can change the results. The helpers turn
 * results into text, with "(none)" when nothing is found.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/commands/keymap.h"

using commands::Command;
using commands::Keymap;
using commands::parse_keystroke;

namespace {

Keymap default_keymap() {
    Keymap k;
    k.add(commands::default_key_bindings());
    return k;
}

// Runs one keystroke through resolve and gives the command's name. The keystroke is dereferenced
// without a check, so it must be one that parse_keystroke accepts. "(none)" cannot be mistaken for
// a command, since the names in use here contain "::".
std::string resolved(const Keymap& k, const char* keystroke, std::vector<std::string> path) {
    auto c = k.resolve(*parse_keystroke(keystroke), path);
    return c ? std::string(c->name()) : std::string("(none)");
}

// The reverse of resolved: takes a command and a single context name, not a path, and gives the
// keystroke to show for it.
std::string shown(const Keymap& k, Command c, const char* context) {
    auto ks = k.binding_for(c, context);
    return ks ? ks->text() : std::string("(none)");
}

}  // namespace

TEST(DefaultBindings, TableShape) {
    const auto rows = commands::default_key_bindings();
    // Has to stop the test on a mismatch, because the loop below reads rows up to index 136
    // without a bounds check.
    ASSERT_EQ(rows.size(), 137u);
    std::set<commands::CommandId> bound;
    // Collects ids, so a command with several keystrokes counts once. The check below goes from
    // the registry to the bindings and not back: the menu commands in the last four rows are bound
    // without being in the registry.
    for (const auto& r : rows) bound.insert(r.command.type_id());
    for (const auto& c : commands::command_registry()) EXPECT_TRUE(bound.contains(c.id)) << c.name << " is not bound";

    // Every row, in registration order; an empty context is in force everywhere.
    const struct {
        // Counts from 1, so row 1 is rows[0]. A binding inserted in the middle means renumbering
        // the rows after it.
        int row;
        const char* keystroke;
        const char* command;
        // Empty for a binding that has no context; the loop maps an absent one to the same text.
        const char* context;
    } table[] = {
        {1, "pagedown", "pdf_viewer::ScrollPageDown", ""},
        {2, "pageup", "pdf_viewer::ScrollPageUp", ""},
        {3, "home", "pdf_viewer::ScrollToStart", ""},
        {4, "end", "pdf_viewer::ScrollToEnd", ""},
        {5, "down", "pdf_viewer::ScrollLineDown", ""},
        {6, "up", "pdf_viewer::ScrollLineUp", ""},
        {7, "left", "pdf_viewer::ScrollLineLeft", "PdfViewer"},
        {8, "right", "pdf_viewer::ScrollLineRight", "PdfViewer"},
        {9, "ctrl-=", "pdf_viewer::ZoomIn", ""},
        {10, "ctrl-;", "pdf_viewer::ZoomIn", ""},
        {11, "ctrl-+", "pdf_viewer::ZoomIn", ""},
        {12, "ctrl--", "pdf_viewer::ZoomOut", ""},
        {13, "ctrl-0", "pdf_viewer::ZoomActualSize", ""},
        {14, "ctrl-1", "pdf_viewer::ZoomFitWidth", ""},
        {15, "ctrl-2", "pdf_viewer::ZoomFitPage", ""},
        {16, "ctrl-f", "pdf_viewer::OpenSearch", ""},
        {17, "escape", "pdf_viewer::CloseSearch", ""},
        {18, "f3", "pdf_viewer::FindNext", ""},
        {19, "shift-f3", "pdf_viewer::FindPrevious", ""},
        {20, "ctrl-c", "pdf_viewer::CopySelection", "PdfViewer"},
        {21, "ctrl-a", "pdf_viewer::SelectAll", "PdfViewer"},
        {22, "alt-left", "pdf_viewer::GoBack", "PdfViewer"},
        {23, "alt-right", "pdf_viewer::GoForward", "PdfViewer"},
        {24, "f11", "pdf_viewer::ToggleFullscreen", "PdfViewer"},
        {25, "f1", "pdf_viewer::ShowKeymap", ""},
        {26, "ctrl-tab", "pdf_viewer::NextTab", ""},
        {27, "ctrl-shift-tab", "pdf_viewer::PrevTab", ""},
        {28, "ctrl-w", "pdf_viewer::CloseTab", ""},
        {29, "ctrl-,", "pdf_viewer::OpenSettings", ""},
        {30, "ctrl-shift-=", "pdf_viewer::RotateClockwise", "PdfViewer"},
        {31, "ctrl-shift-+", "pdf_viewer::RotateClockwise", "PdfViewer"},
        {32, "ctrl-shift--", "pdf_viewer::RotateCounterClockwise", "PdfViewer"},
        {33, "ctrl-i", "pdf_viewer::ToggleInvert", "PdfViewer"},
        {34, "ctrl-o", "pdf_viewer::OpenFilePrompt", ""},
        {35, "ctrl-p", "pdf_viewer::PrintDocument", "PdfViewer"},
        {36, "ctrl-e", "pdf_viewer::OpenPageEditor", "PdfViewer"},
        {37, "delete", "pdf_viewer::EditDelete", "PageEditor"},
        {38, "ctrl-z", "pdf_viewer::EditUndo", "PageEditor"},
        {39, "ctrl-y", "pdf_viewer::EditRedo", "PageEditor"},
        {40, "ctrl-shift-z", "pdf_viewer::EditRedo", "PageEditor"},
        {41, "ctrl-a", "pdf_viewer::EditSelectAll", "PageEditor"},
        {42, "ctrl-s", "pdf_viewer::EditSave", "PageEditor"},
        {43, "ctrl-shift-s", "pdf_viewer::EditSaveAs", "PageEditor"},
        {44, "insert", "pdf_viewer::EditInsert", "PageEditor"},
        {45, "ctrl-m", "pdf_viewer::EditCombine", "PageEditor"},
        {46, "ctrl-shift-e", "pdf_viewer::EditExtract", "PageEditor"},
        {47, "ctrl-o", "pdf_viewer::EditOpenSaved", "PageEditor"},
        {48, "alt-i", "pdf_viewer::EditInsertPosition", "PageEditor"},
        {49, "left", "pdf_viewer::EditMoveLeft", "PageEditor"},
        {50, "right", "pdf_viewer::EditMoveRight", "PageEditor"},
        {51, "up", "pdf_viewer::EditMoveUp", "PageEditor"},
        {52, "down", "pdf_viewer::EditMoveDown", "PageEditor"},
        {53, "home", "pdf_viewer::EditMoveHome", "PageEditor"},
        {54, "end", "pdf_viewer::EditMoveEnd", "PageEditor"},
        {55, "pageup", "pdf_viewer::EditMovePageUp", "PageEditor"},
        {56, "pagedown", "pdf_viewer::EditMovePageDown", "PageEditor"},
        {57, "shift-left", "pdf_viewer::EditExtendLeft", "PageEditor"},
        {58, "shift-right", "pdf_viewer::EditExtendRight", "PageEditor"},
        {59, "shift-up", "pdf_viewer::EditExtendUp", "PageEditor"},
        {60, "shift-down", "pdf_viewer::EditExtendDown", "PageEditor"},
        {61, "shift-home", "pdf_viewer::EditExtendHome", "PageEditor"},
        {62, "shift-end", "pdf_viewer::EditExtendEnd", "PageEditor"},
        {63, "shift-pageup", "pdf_viewer::EditExtendPageUp", "PageEditor"},
        {64, "shift-pagedown", "pdf_viewer::EditExtendPageDown", "PageEditor"},
        {65, "space", "pdf_viewer::EditToggleFocus", "PageEditor"},
        {66, "ctrl-=", "pdf_viewer::EditZoomIn", "PageEditor"},
        {67, "ctrl-;", "pdf_viewer::EditZoomIn", "PageEditor"},
        {68, "ctrl-+", "pdf_viewer::EditZoomIn", "PageEditor"},
        {69, "ctrl--", "pdf_viewer::EditZoomOut", "PageEditor"},
        {70, "f1", "pdf_viewer::ShowKeymap", "PageEditor"},
        {71, "escape", "pdf_viewer::EditClose", "PageEditor"},
        {72, "ctrl-shift-r", "pdf_viewer::ReloadFile", "PdfViewer"},
        {73, "ctrl-g", "pdf_viewer::FocusPageInput", "PdfViewer"},
        {74, "f4", "pdf_viewer::ToggleOutline", ""},
        {75, "f5", "pdf_viewer::ToggleBookmarks", ""},
        {76, "f6", "pdf_viewer::ToggleThumbnails", ""},
        {77, "ctrl-h", "pdf_viewer::OpenHistoryPopup", ""},
        {78, "ctrl-b", "pdf_viewer::ToggleBookmark", "PdfViewer"},
        {79, "ctrl-r", "pdf_viewer::SetLastRead", "PdfViewer"},
        {80, "ctrl-j", "pdf_viewer::JumpLastRead", "PdfViewer"},
        {81, "ctrl-q", "pdf_viewer::OpenZoomPopup", "PdfViewer"},
        {82, "ctrl-pageup", "pdf_viewer::GoToPrevPage", "PdfViewer"},
        {83, "ctrl-pagedown", "pdf_viewer::GoToNextPage", "PdfViewer"},
        {84, "alt-c", "pdf_viewer::ToggleMatchCase", ""},
        {85, "alt-w", "pdf_viewer::ToggleWholeWord", ""},
        {86, "alt-r", "pdf_viewer::ToggleRegex", ""},
        {87, "alt-down", "pdf_viewer::OpenSearchHistory", ""},
        {88, "alt-l", "pdf_viewer::ToggleHitList", ""},
        {89, "ctrl-m", "pdf_viewer::ToggleViewMode", "PdfViewer"},
        {90, "ctrl-l", "pdf_viewer::TogglePageLayout", "PdfViewer"},
        {91, "up", "pdf_viewer::ListPrev", "HistoryPopup"},
        {92, "down", "pdf_viewer::ListNext", "HistoryPopup"},
        {93, "enter", "pdf_viewer::ListConfirm", "HistoryPopup"},
        {94, "delete", "pdf_viewer::ListRemove", "HistoryPopup"},
        {95, "backspace", "pdf_viewer::ListRemove", "HistoryPopup"},
        {96, "escape", "pdf_viewer::ListClose", "HistoryPopup"},
        {97, "up", "pdf_viewer::ListPrev", "BookmarkPanel"},
        {98, "down", "pdf_viewer::ListNext", "BookmarkPanel"},
        {99, "enter", "pdf_viewer::ListConfirm", "BookmarkPanel"},
        {100, "delete", "pdf_viewer::ListRemove", "BookmarkPanel"},
        {101, "backspace", "pdf_viewer::ListRemove", "BookmarkPanel"},
        {102, "escape", "pdf_viewer::ListClose", "BookmarkPanel"},
        {103, "f2", "pdf_viewer::ListRename", "BookmarkPanel"},
        {104, "up", "pdf_viewer::ListPrev", "OutlinePanel"},
        {105, "down", "pdf_viewer::ListNext", "OutlinePanel"},
        {106, "enter", "pdf_viewer::ListConfirm", "OutlinePanel"},
        {107, "escape", "pdf_viewer::ListClose", "OutlinePanel"},
        {108, "left", "pdf_viewer::ListPrev", "ThumbnailPanel"},
        {109, "right", "pdf_viewer::ListNext", "ThumbnailPanel"},
        {110, "up", "pdf_viewer::GridUp", "ThumbnailPanel"},
        {111, "down", "pdf_viewer::GridDown", "ThumbnailPanel"},
        {112, "enter", "pdf_viewer::ListConfirm", "ThumbnailPanel"},
        {113, "escape", "pdf_viewer::ListClose", "ThumbnailPanel"},
        {114, "up", "pdf_viewer::ListPrev", "InsertPositionList"},
        {115, "down", "pdf_viewer::ListNext", "InsertPositionList"},
        {116, "enter", "pdf_viewer::ListConfirm", "InsertPositionList"},
        {117, "escape", "pdf_viewer::ListClose", "InsertPositionList"},
        {118, "up", "pdf_viewer::ListPrev", "ZoomPopup"},
        {119, "down", "pdf_viewer::ListNext", "ZoomPopup"},
        {120, "escape", "pdf_viewer::ListClose", "ZoomPopup"},
        {121, "enter", "pdf_viewer::ListConfirm", "ZoomList"},
        {122, "up", "pdf_viewer::ListPrev", "SearchHistoryPopup"},
        {123, "down", "pdf_viewer::ListNext", "SearchHistoryPopup"},
        {124, "enter", "pdf_viewer::ListConfirm", "SearchHistoryPopup"},
        {125, "delete", "pdf_viewer::ListRemove", "SearchHistoryPopup"},
        {126, "escape", "pdf_viewer::ListClose", "SearchHistoryPopup"},
        {127, "up", "pdf_viewer::ListPrev", "HitList"},
        {128, "down", "pdf_viewer::ListNext", "HitList"},
        {129, "escape", "pdf_viewer::ListClose", "HitList"},
        {130, "up", "pdf_viewer::ListPrev", "Keymap"},
        {131, "down", "pdf_viewer::ListNext", "Keymap"},
        {132, "enter", "pdf_viewer::ListConfirm", "Keymap"},
        {133, "escape", "pdf_viewer::ListClose", "Keymap"},
        {134, "enter", "menu::Confirm", "PopupMenu"},
        {135, "escape", "menu::Cancel", "PopupMenu"},
        {136, "up", "menu::SelectPrev", "PopupMenu"},
        {137, "down", "menu::SelectNext", "PopupMenu"},
    };
    // Together with the size check on rows this holds both tables to the same length, so a binding
    // added to one and not the other is caught.
    static_assert(std::size(table) == 137);
    for (const auto& want : table) {
        // Looked up by the written number, not by position: a number used twice would test one row
        // twice and leave another untested.
        const auto& got = rows[static_cast<std::size_t>(want.row - 1)];
        // Compares parsed keystrokes, not their spelling. In "ctrl--" the last minus is the key
        // itself.
        EXPECT_EQ(got.keystroke, *parse_keystroke(want.keystroke)) << "row " << want.row << ": " << got.keystroke.text();
        EXPECT_EQ(got.command.name(), want.command) << "row " << want.row;
        EXPECT_EQ(got.context.value_or(""), want.context) << "row " << want.row;
        // Neither the name nor command equality shows this field, so a menu::Confirm bound with
        // secondary set would pass the other checks.
        EXPECT_FALSE(got.command.secondary()) << "row " << want.row;
    }

    // The loop above reads an absent context and an empty string alike. This count tells them
    // apart: a row holding an empty string would leave fewer than 32.
    std::size_t no_context = 0;
    for (const auto& r : rows) {
        if (!r.context) ++no_context;
        // No Windows key, no alt with ctrl or shift.
        EXPECT_FALSE(r.keystroke.alt && (r.keystroke.ctrl || r.keystroke.shift)) << r.keystroke.text();
    }
    // Rows 1-6, 9-19, 25-29, 34, 74-77 and 84-88, which is 6 + 11 + 5 + 1 + 4 + 5.
    EXPECT_EQ(no_context, 32u);
    EXPECT_EQ(*rows[6].context, "PdfViewer");
}

TEST(DefaultBindings, BindingRejectsBadContext) {
    // A context has to be a plain name, so a space or a leading "!" makes make_binding give
    // nothing. The last check of this test repeats this one with a good name, which shows that the
    // context was the cause.
    EXPECT_FALSE(commands::make_binding("up", pdf_viewer::ListPrev{}, "Popup Menu"));
    EXPECT_FALSE(commands::make_binding("up", pdf_viewer::ListPrev{}, "!PdfViewer"));
    // Fails for its keystroke, which names two keys after the modifier; no context is given.
    EXPECT_FALSE(commands::make_binding("ctrl-x-y", pdf_viewer::ListPrev{}));
    EXPECT_TRUE(commands::make_binding("up", pdf_viewer::ListPrev{}, "PopupMenu"));
}

// Each case names the command that wins among the bindings that match. A binding without a context
// matches under any path but ranks below one whose context is in the path: escape under PageEditor
// closes the editor, although the search's escape matches there as well.
TEST(Precedence, KeystrokeUnderContextPath) {
    const Keymap k = default_keymap();
    struct Case {
        const char* keystroke;
        // Outermost context first. An empty path leaves just the bindings without a context, so
        // left, which has none of those, gives "(none)".
        std::vector<std::string> path;
        const char* command;
    };
    // Depth counts before the order of adding: with PageEditor inside HistoryPopup, up moves in
    // the editor (row 51), although the popup's binding (row 91) was added later. Enter shows that
    // a context does not stand in for a related one: ZoomPopup alone leaves it unbound, and with
    // ZoomList inside, it confirms.
    const Case cases[] = {
        {"escape", {"PageEditor"}, "pdf_viewer::EditClose"},
        {"escape", {"PdfViewer"}, "pdf_viewer::CloseSearch"},
        {"escape", {}, "pdf_viewer::CloseSearch"},
        {"up", {"PdfViewer", "HistoryPopup"}, "pdf_viewer::ListPrev"},
        {"up", {"PdfViewer"}, "pdf_viewer::ScrollLineUp"},
        {"down", {"PdfViewer"}, "pdf_viewer::ScrollLineDown"},
        {"up", {"PageEditor"}, "pdf_viewer::EditMoveUp"},
        {"up", {"PageEditor", "Keymap"}, "pdf_viewer::ListPrev"},
        {"up", {"PdfViewer", "ThumbnailPanel"}, "pdf_viewer::GridUp"},
        {"down", {"PdfViewer", "ThumbnailPanel"}, "pdf_viewer::GridDown"},
        {"left", {"PdfViewer", "ThumbnailPanel"}, "pdf_viewer::ListPrev"},
        {"right", {"PdfViewer", "ThumbnailPanel"}, "pdf_viewer::ListNext"},
        {"left", {"PdfViewer"}, "pdf_viewer::ScrollLineLeft"},
        {"left", {}, "(none)"},
        {"left", {"PageEditor"}, "pdf_viewer::EditMoveLeft"},
        {"down", {"PdfViewer", "BookmarkPanel"}, "pdf_viewer::ListNext"},
        {"down", {"PdfViewer", "OutlinePanel"}, "pdf_viewer::ListNext"},
        {"down", {"PageEditor", "InsertPositionList"}, "pdf_viewer::ListNext"},
        {"down", {"PdfViewer", "ZoomPopup"}, "pdf_viewer::ListNext"},
        {"down", {"PdfViewer", "SearchHistoryPopup"}, "pdf_viewer::ListNext"},
        {"down", {"PdfViewer", "HitList"}, "pdf_viewer::ListNext"},
        {"up", {"PdfViewer", "PopupMenu"}, "menu::SelectPrev"},
        {"down", {"PopupMenu"}, "menu::SelectNext"},
        {"escape", {"PdfViewer", "PopupMenu"}, "menu::Cancel"},
        {"enter", {"PopupMenu"}, "menu::Confirm"},
        {"enter", {"PdfViewer"}, "(none)"},
        {"enter", {"PageEditor"}, "(none)"},
        {"enter", {"PdfViewer", "ZoomPopup"}, "(none)"},
        {"enter", {"PdfViewer", "ZoomPopup", "ZoomList"}, "pdf_viewer::ListConfirm"},
        {"enter", {"PdfViewer", "HitList"}, "(none)"},
        {"backspace", {"PdfViewer", "HistoryPopup"}, "pdf_viewer::ListRemove"},
        {"backspace", {"PdfViewer", "BookmarkPanel"}, "pdf_viewer::ListRemove"},
        {"backspace", {"PdfViewer", "SearchHistoryPopup"}, "(none)"},
        {"delete", {"PdfViewer", "SearchHistoryPopup"}, "pdf_viewer::ListRemove"},
        {"ctrl-m", {"PdfViewer"}, "pdf_viewer::ToggleViewMode"},
        {"ctrl-m", {"PageEditor"}, "pdf_viewer::EditCombine"},
        {"ctrl-a", {"PdfViewer"}, "pdf_viewer::SelectAll"},
        {"ctrl-a", {"PageEditor"}, "pdf_viewer::EditSelectAll"},
        {"ctrl-o", {"PageEditor"}, "pdf_viewer::EditOpenSaved"},
        {"ctrl-o", {"PdfViewer"}, "pdf_viewer::OpenFilePrompt"},
        {"ctrl-o", {}, "pdf_viewer::OpenFilePrompt"},
        {"ctrl-shift-=", {"PdfViewer"}, "pdf_viewer::RotateClockwise"},
        {"ctrl-shift-+", {"PdfViewer"}, "pdf_viewer::RotateClockwise"},
        {"ctrl-shift--", {"PdfViewer"}, "pdf_viewer::RotateCounterClockwise"},
        {"ctrl--", {"PdfViewer"}, "pdf_viewer::ZoomOut"},
        {"ctrl-+", {"PageEditor"}, "pdf_viewer::EditZoomIn"},
        {"ctrl-;", {"PdfViewer"}, "pdf_viewer::ZoomIn"},
        {"f1", {"PageEditor"}, "pdf_viewer::ShowKeymap"},
        {"escape", {"PageEditor", "Keymap"}, "pdf_viewer::ListClose"},
        {"escape", {"PageEditor", "InsertPositionList"}, "pdf_viewer::ListClose"},
        {"escape", {"PdfViewer", "OutlinePanel"}, "pdf_viewer::ListClose"},
        // The innermost occurrence of a context decides its depth.
        {"up", {"HistoryPopup", "PageEditor"}, "pdf_viewer::EditMoveUp"},
    };
    for (const auto& c : cases) {
        // Serves the failure message alone, for example "PdfViewer>ZoomPopup>".
        std::string path;
        for (const auto& p : c.path) path += p + ">";
        EXPECT_EQ(resolved(k, c.keystroke, c.path), c.command) << c.keystroke << " under " << path;
    }
}

TEST(Precedence, LaterAddedWinsAtEqualDepth) {
    Keymap k;
    k.add({*commands::make_binding("ctrl-k", pdf_viewer::ZoomIn{})});
    // A second add does not replace the first binding: both stay, and the later one wins because
    // neither has a context that could set them apart by depth.
    k.add({*commands::make_binding("ctrl-k", pdf_viewer::ZoomOut{})});
    EXPECT_EQ(resolved(k, "ctrl-k", {"PdfViewer"}), "pdf_viewer::ZoomOut");
    // matches gives the candidates with the best first, so the binding that lost is at index 1. An
    // empty path is enough, since bindings without a context need none.
    const auto all = k.matches(*parse_keystroke("ctrl-k"), std::vector<std::string>{});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]->command, Command(pdf_viewer::ZoomIn{}));
}

// A keystroke is shown for a command if it is in force in that context and still runs that command
// there. One that a deeper binding has taken over does not count.
TEST(ReadBack, KeystrokeShownForCommandUnderContext) {
    const Keymap k = default_keymap();
    // Rows 9 to 11 bind ctrl-=, ctrl-; and ctrl-+ in this order, and the last is shown. Reordering
    // them would change the keystroke shown but not what the keys do.
    EXPECT_EQ(shown(k, pdf_viewer::ZoomIn{}, "PdfViewer"), "ctrl-+");
    EXPECT_EQ(shown(k, pdf_viewer::EditZoomIn{}, "PageEditor"), "ctrl-+");
    EXPECT_EQ(shown(k, pdf_viewer::RotateClockwise{}, "PdfViewer"), "ctrl-shift-+");
    EXPECT_EQ(shown(k, pdf_viewer::EditRedo{}, "PageEditor"), "ctrl-shift-z");
    EXPECT_EQ(shown(k, pdf_viewer::ShowKeymap{}, "PdfViewer"), "f1");
    EXPECT_EQ(shown(k, pdf_viewer::ShowKeymap{}, "PageEditor"), "f1");
    EXPECT_EQ(shown(k, pdf_viewer::ListRename{}, "BookmarkPanel"), "f2");
    // In HistoryPopup and BookmarkPanel backspace is added right after delete, yet delete is the
    // one shown, so the last binding within the context is not what decides here.
    // SearchHistoryPopup binds delete alone.
    for (const char* ctx : {"HistoryPopup", "BookmarkPanel", "SearchHistoryPopup"}) {
        EXPECT_EQ(shown(k, pdf_viewer::ListRemove{}, ctx), "delete") << ctx;
    }
    EXPECT_EQ(shown(k, pdf_viewer::ReloadFile{}, "PdfViewer"), "ctrl-shift-r");
    // Bound without a context, and still shown because PdfViewer has no ctrl-w of its own to hide
    // it.
    EXPECT_EQ(shown(k, pdf_viewer::CloseTab{}, "PdfViewer"), "ctrl-w");
    // Escape under the page editor closes the editor, so the search's escape is not shown there.
    EXPECT_EQ(shown(k, pdf_viewer::CloseSearch{}, "PageEditor"), "(none)");
    // Bound for PageEditor alone, so it has no keystroke in force under the viewer.
    EXPECT_EQ(shown(k, pdf_viewer::EditUndo{}, "PdfViewer"), "(none)");
    // The up binding has no context and would apply here too, but the editor's own up runs
    // EditMoveUp. PdfViewer has no such binding, so the next check finds it.
    EXPECT_EQ(shown(k, pdf_viewer::ScrollLineUp{}, "PageEditor"), "(none)");
    EXPECT_EQ(shown(k, pdf_viewer::ScrollLineUp{}, "PdfViewer"), "up");
}

// Asks for more than a binding somewhere: the keystroke must also work in the context its owner is
// paired with below. A new viewer or editor command without a key fails here, and so does one
// whose keys are all taken over by other commands in that context.
TEST(ReadBack, EveryViewerAndEditorCommandHasAKeystrokeInItsContext) {
    const Keymap k = default_keymap();
    for (const auto& c : commands::command_registry()) {
        const auto owner = commands::owner_of(c.id);
        // The tab commands are bound without a context, so the lookup under PdfViewer finds them.
        // Commands owned by Lists pass through unchecked, because their bindings belong to popups
        // and panels and are in force in neither of the two contexts used here.
        if (owner == commands::CommandOwner::Viewer || owner == commands::CommandOwner::Tabs) {
            EXPECT_TRUE(k.binding_for(Command::from_id(c.id), "PdfViewer")) << c.name;
        } else if (owner == commands::CommandOwner::PageEditor) {
            EXPECT_TRUE(k.binding_for(Command::from_id(c.id), "PageEditor")) << c.name;
        }
    }
}
