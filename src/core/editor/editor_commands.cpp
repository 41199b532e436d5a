/*
 * Ties each command name to an operation, a guard and, where needed, a direction, and checks
 * guards against the editor's state. A caller takes a row from the table, passes its guard to
 * guard_passes and runs the operation only on true. Checking a guard reads the state at that
 * moment and changes nothing.
 */
#include "core/editor/editor_commands.h"

#include <array>

namespace editor {

namespace {

using D = MoveDirection;
using G = CommandGuard;
using O = EditorOp;

// Guard None does not mean that the operation always acts: PageEditorState refuses by itself, as
// delete_selected does without a selection and extend does on an empty list. Each Move and Extend
// row carries a direction and the other rows carry none, which a new row has to keep up.
constexpr std::array kRoutes{
    EditorRoute{"pdf_viewer::EditDelete", O::Delete, G::None, std::nullopt},
    EditorRoute{"pdf_viewer::EditUndo", O::Undo, G::None, std::nullopt},
    EditorRoute{"pdf_viewer::EditRedo", O::Redo, G::None, std::nullopt},
    EditorRoute{"pdf_viewer::EditSelectAll", O::SelectAll, G::None, std::nullopt},
    EditorRoute{"pdf_viewer::EditSave", O::Save, G::None, std::nullopt},
    EditorRoute{"pdf_viewer::EditSaveAs", O::SaveAs, G::None, std::nullopt},
    EditorRoute{"pdf_viewer::EditInsert", O::Insert, G::Selection, std::nullopt},
    EditorRoute{"pdf_viewer::EditCombine", O::Combine, G::None, std::nullopt},
    EditorRoute{"pdf_viewer::EditExtract", O::Extract, G::Selection, std::nullopt},
    EditorRoute{"pdf_viewer::EditOpenSaved", O::OpenSaved, G::None, std::nullopt},
    EditorRoute{"pdf_viewer::EditInsertPosition", O::TogglePositionList, G::None, std::nullopt},
    EditorRoute{"pdf_viewer::EditMoveLeft", O::Move, G::NonEmptyList, D::Left},
    EditorRoute{"pdf_viewer::EditMoveRight", O::Move, G::NonEmptyList, D::Right},
    EditorRoute{"pdf_viewer::EditMoveUp", O::Move, G::NonEmptyList, D::Up},
    EditorRoute{"pdf_viewer::EditMoveDown", O::Move, G::NonEmptyList, D::Down},
    EditorRoute{"pdf_viewer::EditMoveHome", O::Move, G::NonEmptyList, D::Home},
    EditorRoute{"pdf_viewer::EditMoveEnd", O::Move, G::NonEmptyList, D::End},
    EditorRoute{"pdf_viewer::EditMovePageUp", O::Move, G::NonEmptyList, D::PageUp},
    EditorRoute{"pdf_viewer::EditMovePageDown", O::Move, G::NonEmptyList, D::PageDown},
    EditorRoute{"pdf_viewer::EditExtendLeft", O::Extend, G::None, D::Left},
    EditorRoute{"pdf_viewer::EditExtendRight", O::Extend, G::None, D::Right},
    EditorRoute{"pdf_viewer::EditExtendUp", O::Extend, G::None, D::Up},
    EditorRoute{"pdf_viewer::EditExtendDown", O::Extend, G::None, D::Down},
    EditorRoute{"pdf_viewer::EditExtendHome", O::Extend, G::None, D::Home},
    EditorRoute{"pdf_viewer::EditExtendEnd", O::Extend, G::None, D::End},
    EditorRoute{"pdf_viewer::EditExtendPageUp", O::Extend, G::None, D::PageUp},
    EditorRoute{"pdf_viewer::EditExtendPageDown", O::Extend, G::None, D::PageDown},
    EditorRoute{"pdf_viewer::EditToggleFocus", O::ToggleFocus, G::CursorInList, std::nullopt},
    EditorRoute{"pdf_viewer::EditZoomIn", O::ZoomIn, G::None, std::nullopt},
    EditorRoute{"pdf_viewer::EditZoomOut", O::ZoomOut, G::None, std::nullopt},
    EditorRoute{"pdf_viewer::EditClose", O::Close, G::None, std::nullopt},
};

}  // namespace

// The table has static storage, so the span and the names in it stay valid for the whole run.
std::span<const EditorRoute> editor_routes() { return kRoutes; }

bool guard_passes(CommandGuard guard, const PageEditorState& state) {
    switch (guard) {
        case G::None: return true;
        case G::Selection: return !state.selection().empty();
        case G::NonEmptyList: return !state.pages().empty();
        // The cursor is tested for presence first, because reading an empty optional is undefined;
        // the range test then rejects every position of an empty list.
        case G::CursorInList: return state.cursor() && *state.cursor() < state.pages().size();
    }
    // Reached only by a value outside the enumeration, which blocks the command.
    return false;
}

}  // namespace editor
