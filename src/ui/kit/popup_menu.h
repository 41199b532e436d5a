#pragma once
// The kit's popup menu: a QMenu under the key context PopupMenu whose keys go
// through the kit's four menu commands.

#include <QMenu>

namespace ui::kit {

class PopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit PopupMenu(QWidget* parent = nullptr);

    // Highlights the next or previous enabled item, wrapping around.
    void select_next(int step);
    // Runs the highlighted item; `secondary` asks for its secondary action,
    // which plain menu items do not have.
    void confirm(bool secondary);
};

}  // namespace ui::kit
