#pragma once
// Which page-editor command runs which operation, behind which guard. The
// view registers one handler per row; a failed guard ends the handler
// without a change and without a render. UI thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/editor/page_editor_state.h"

namespace editor {

enum class EditorOp : std::uint8_t {
    Delete,
    Undo,
    Redo,
    SelectAll,
    Save,
    SaveAs,
    Insert,
    Combine,
    Extract,
    OpenSaved,
    TogglePositionList,
    Move,
    Extend,
    ToggleFocus,
    ZoomIn,
    ZoomOut,
    Close,
};

enum class CommandGuard : std::uint8_t {
    None,
    Selection,     // at least one page selected
    NonEmptyList,  // the edited list has pages
    CursorInList,  // a cursor on a position of the list
};

struct EditorRoute {
    std::string_view command;  // the command's full name, "pdf_viewer::EditDelete"
    EditorOp op;
    CommandGuard guard;
    std::optional<MoveDirection> direction;  // for Move and Extend
};

// Every command of the editor's key context, once each.
std::span<const EditorRoute> editor_routes();

bool guard_passes(CommandGuard guard, const PageEditorState& state);

}  // namespace editor
