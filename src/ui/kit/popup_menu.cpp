/*
 * Binds the kit's menu commands to a QMenu through the key dispatcher. The handlers work on
 * QMenu's own active action, so the keys and the mouse move one shared highlight.
 */
#include "ui/kit/popup_menu.h"

#include "core/commands/keymap.h"
#include "ui/kit/key_dispatcher.h"

namespace ui::kit {

PopupMenu::PopupMenu(QWidget* parent) : QMenu(parent) {
    set_key_context(this, key_context::PopupMenu);
    auto& d = KeyDispatcher::instance();
    d.on(this, commands::CommandId::MenuConfirm, [this](const commands::Command& c) { confirm(c.secondary()); });
    d.on<menu::Cancel>(this, [this] { close(); });
    d.on<menu::SelectPrev>(this, [this] { select_next(-1); });
    d.on<menu::SelectNext>(this, [this] { select_next(1); });
}

void PopupMenu::select_next(int step) {
    QList<QAction*> items;
    for (QAction* a : actions()) {
        if (a->isVisible() && a->isEnabled() && !a->isSeparator()) items << a;
    }
    if (items.isEmpty()) return;
    const qsizetype at = items.indexOf(activeAction());
    const qsizetype n = items.size();
    // The second + n is there because a C++ remainder can be negative: with three items, -1 from
    // index 0 gives (-1 % 3 + 3) % 3 = 2, the last item.
    const qsizetype next = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
    setActiveAction(items[next]);
}

void PopupMenu::confirm(bool secondary) {
    (void)secondary;  // plain actions have no secondary action
    QAction* a = activeAction();
    if (!a || !a->isEnabled() || a->isSeparator()) return;
    if (a->menu()) return;  // submenus open themselves
    // Closed first, so the action's handlers start with the menu already dismissed.
    close();
    a->trigger();
}

}  // namespace ui::kit
