/*
 * Builds the page's right-click menu from the entries the flags allow, and sends the picked
 * entry's command through the key dispatcher to the view.
 */
#include "ui/viewer/page_context_menu.h"

#include <QAction>
#include <QPointer>

#include "core/commands/command.h"
#include "core/i18n/translations.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/popup_menu.h"

namespace ui::viewer {

namespace {

struct EntryCommand {
    const char* label_key;
    const char* object_name;
    commands::Command command;
};

EntryCommand entry_command(::viewer::PageMenuEntry entry) {
    using E = ::viewer::PageMenuEntry;
    switch (entry) {
        case E::Copy: return {"menu.copy", "menu-copy", pdf_viewer::CopySelection{}};
        case E::AddBookmark: return {"menu.bookmark_add", "menu-bookmark", pdf_viewer::ToggleBookmark{}};
        // Both bookmark entries carry the same toggle command and object name, so only the label
        // tells them apart.
        case E::RemoveBookmark: return {"menu.bookmark_remove", "menu-bookmark", pdf_viewer::ToggleBookmark{}};
        case E::SetLastRead: return {"menu.last_read", "menu-last-read", pdf_viewer::SetLastRead{}};
    }
    // Reached only by a value no case names; without a default label, a compiler that checks
    // switches can report an entry left out.
    return {"", "", pdf_viewer::CopySelection{}};
}

}  // namespace

QMenu* show_page_context_menu(QWidget* view, const ::viewer::PageMenuFlags& flags, QPoint global) {
    auto* menu = new ui::kit::PopupMenu(view);
    menu->setObjectName(QStringLiteral("page-context-menu"));
    // The view is the menu's parent, so without this each closed menu would stay in memory until
    // the view itself goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ::viewer::PageMenuEntry entry : ::viewer::page_menu_entries(flags)) {
        const EntryCommand e = entry_command(entry);
        QAction* action = menu->addAction(QString::fromStdString(translations::t(e.label_key)));
        action->setObjectName(QString::fromLatin1(e.object_name));
        // Queued: the menu has closed before a dialog the command opens.
        QObject::connect(action, &QAction::triggered, view, [target = QPointer<QWidget>(view), c = e.command] {
            // `c` is a copy because `e` ends with its loop pass, long before the action can fire.
            QMetaObject::invokeMethod(
                target, [target, c] { if (target) ui::kit::KeyDispatcher::instance().dispatch(c, target); },
                Qt::QueuedConnection);
        });
    }
    // popup() returns at once, unlike exec(), so the caller gets a menu still open; keep the
    // pointer in a QPointer, as closing deletes the menu.
    menu->popup(global);
    return menu;
}

}  // namespace ui::viewer
