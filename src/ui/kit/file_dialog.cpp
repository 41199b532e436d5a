/*
 * Sizes a file dialog to the screen and shares out the columns of its detail view.
 */
#include "ui/kit/file_dialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

namespace ui::kit {

void fit_file_dialog(QFileDialog& dialog) {
    QSize size(880, 540);
    if (const QScreen* screen = dialog.parentWidget() ? dialog.parentWidget()->screen() : dialog.screen())
        size = size.boundedTo(screen->availableGeometry().size());
    // The minimum hint is applied last and wins over the screen: 880x540 on an 800x600 area
    // becomes 800x540, then grows if needed.
    dialog.resize(size.expandedTo(dialog.minimumSizeHint()));
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree) return;
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

}  // namespace ui::kit
