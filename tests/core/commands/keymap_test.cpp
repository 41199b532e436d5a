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

std::string resolved(const Keymap& k, const char* keystroke, std::vector<std::string> path) {
    auto c = k.resolve(*parse_keystroke(keystroke), path);
    return c ? std::string(c->name()) : std::string("(none)");
}

std::string shown(const Keymap& k, Command c, const char* context) {
    auto ks = k.binding_for(c, context);
    return ks ? ks->text() : std::string("(none)");
}

}  // namespace

TEST(DefaultBindings, TableShape) {
    const auto rows = commands::default_key_bindings();
    ASSERT_EQ(rows.size(), 137u);
    std::set<commands::CommandId> bound;
    for (const auto& r : rows) bound.insert(r.command.type_id());
    for (const auto& c : commands::command_registry()) EXPECT_TRUE(bound.contains(c.id)) << c.name << " is not bound";

    // Spot checks of the order (row numbers count from 1).
    const auto row = [&](std::size_t n) { return rows[n - 1].keystroke.text() + " " + std::string(rows[n - 1].command.name()); };
    EXPECT_EQ(row(1), "pagedown pdf_viewer::ScrollPageDown");
    EXPECT_EQ(row(17), "escape pdf_viewer::CloseSearch");
    EXPECT_EQ(row(34), "ctrl-o pdf_viewer::OpenFilePrompt");
    EXPECT_EQ(row(71), "escape pdf_viewer::EditClose");
    EXPECT_EQ(row(90), "ctrl-l pdf_viewer::TogglePageLayout");
    EXPECT_EQ(row(125), "delete pdf_viewer::ListRemove");
    EXPECT_EQ(row(134), "enter menu::Confirm");
    EXPECT_FALSE(rows[133].command.secondary());
    EXPECT_EQ(row(137), "down menu::SelectNext");

    std::size_t no_context = 0;
    for (const auto& r : rows) {
        if (!r.context) ++no_context;
        // No Windows key, no alt with ctrl or shift.
        EXPECT_FALSE(r.keystroke.alt && (r.keystroke.ctrl || r.keystroke.shift)) << r.keystroke.text();
    }
    EXPECT_EQ(no_context, 32u);
    EXPECT_EQ(*rows[6].context, "PdfViewer");
}

TEST(DefaultBindings, BindingRejectsBadContext) {
    EXPECT_FALSE(commands::make_binding("up", pdf_viewer::ListPrev{}, "Popup Menu"));
    EXPECT_FALSE(commands::make_binding("up", pdf_viewer::ListPrev{}, "!PdfViewer"));
    EXPECT_FALSE(commands::make_binding("ctrl-x-y", pdf_viewer::ListPrev{}));
    EXPECT_TRUE(commands::make_binding("up", pdf_viewer::ListPrev{}, "PopupMenu"));
}

TEST(Precedence, KeystrokeUnderContextPath) {
    const Keymap k = default_keymap();
    struct Case {
        const char* keystroke;
        std::vector<std::string> path;
        const char* command;
    };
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
        std::string path;
        for (const auto& p : c.path) path += p + ">";
        EXPECT_EQ(resolved(k, c.keystroke, c.path), c.command) << c.keystroke << " under " << path;
    }
}

TEST(Precedence, LaterAddedWinsAtEqualDepth) {
    Keymap k;
    k.add({*commands::make_binding("ctrl-k", pdf_viewer::ZoomIn{})});
    k.add({*commands::make_binding("ctrl-k", pdf_viewer::ZoomOut{})});
    EXPECT_EQ(resolved(k, "ctrl-k", {"PdfViewer"}), "pdf_viewer::ZoomOut");
    const auto all = k.matches(*parse_keystroke("ctrl-k"), std::vector<std::string>{});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]->command, Command(pdf_viewer::ZoomIn{}));
}

TEST(ReadBack, KeystrokeShownForCommandUnderContext) {
    const Keymap k = default_keymap();
    EXPECT_EQ(shown(k, pdf_viewer::ZoomIn{}, "PdfViewer"), "ctrl-+");
    EXPECT_EQ(shown(k, pdf_viewer::EditZoomIn{}, "PageEditor"), "ctrl-+");
    EXPECT_EQ(shown(k, pdf_viewer::RotateClockwise{}, "PdfViewer"), "ctrl-shift-+");
    EXPECT_EQ(shown(k, pdf_viewer::EditRedo{}, "PageEditor"), "ctrl-shift-z");
    EXPECT_EQ(shown(k, pdf_viewer::ShowKeymap{}, "PdfViewer"), "f1");
    EXPECT_EQ(shown(k, pdf_viewer::ShowKeymap{}, "PageEditor"), "f1");
    EXPECT_EQ(shown(k, pdf_viewer::ListRename{}, "BookmarkPanel"), "f2");
    for (const char* ctx : {"HistoryPopup", "BookmarkPanel", "SearchHistoryPopup"}) {
        EXPECT_EQ(shown(k, pdf_viewer::ListRemove{}, ctx), "delete") << ctx;
    }
    EXPECT_EQ(shown(k, pdf_viewer::ReloadFile{}, "PdfViewer"), "ctrl-shift-r");
    EXPECT_EQ(shown(k, pdf_viewer::CloseTab{}, "PdfViewer"), "ctrl-w");
    // Escape under the page editor closes the editor, so the search's escape is not shown there.
    EXPECT_EQ(shown(k, pdf_viewer::CloseSearch{}, "PageEditor"), "(none)");
    EXPECT_EQ(shown(k, pdf_viewer::EditUndo{}, "PdfViewer"), "(none)");
    EXPECT_EQ(shown(k, pdf_viewer::ScrollLineUp{}, "PageEditor"), "(none)");
    EXPECT_EQ(shown(k, pdf_viewer::ScrollLineUp{}, "PdfViewer"), "up");
}

TEST(ReadBack, EveryViewerAndEditorCommandHasAKeystrokeInItsContext) {
    const Keymap k = default_keymap();
    for (const auto& c : commands::command_registry()) {
        const auto owner = commands::owner_of(c.id);
        if (owner == commands::CommandOwner::Viewer || owner == commands::CommandOwner::Tabs) {
            EXPECT_TRUE(k.binding_for(Command::from_id(c.id), "PdfViewer")) << c.name;
        } else if (owner == commands::CommandOwner::PageEditor) {
            EXPECT_TRUE(k.binding_for(Command::from_id(c.id), "PageEditor")) << c.name;
        }
    }
}
