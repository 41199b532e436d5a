#pragma once
// The page area's right-click menu: built from the flags taken at the click;
// each entry dispatches the same command as its key.

#include <QPoint>

#include "core/viewer/context_menu.h"

class QMenu;
class QWidget;

namespace ui::viewer {

// Opens the menu at `global`; it deletes itself once closed. Commands go to
// `view`'s handlers, as a key press in it would.
QMenu* show_page_context_menu(QWidget* view, const ::viewer::PageMenuFlags& flags, QPoint global);

}  // namespace ui::viewer
