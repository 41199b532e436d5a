#pragma once
// What the toolbar and its popups act on: the active tab's view, behind a
// small interface so that they are built and tested without a window root.
// UI thread only.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

#include "core/commands/command.h"
#include "core/toolbar/toolbar_model.h"
#include "core/viewer/viewer_types.h"

class QLineEdit;

namespace ui::viewer {
class MainView;
}

namespace ui::panels {
class SidePanel;
}

namespace ui::toolbar {


class ToolbarTarget : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual ::toolbar::ToolbarInput toolbar_input() const = 0;
    virtual ::viewer::ViewZoomMode zoom_mode() const = 0;
    // Runs a command on the view as its key would; nothing when it has no handler.
    virtual void run(const commands::Command& command) = 0;
    // "page-first" and "page-last": a named jump, recorded in the back stack.
    virtual void go_to_named_page(std::uint64_t page) = 0;
    // The view's own fields, borrowed while the toolbar shows them.
    virtual QLineEdit* page_input() const = 0;
    virtual QLineEdit* zoom_input() const = 0;
    // Confirms the zoom field's text; the view shows the effective zoom afterwards.
    virtual void apply_zoom_text(const QString& text) = 0;

signals:
    // The view's state may have changed: the toolbar computes its model again.
    void changed();
};

// The target for one MainView; it follows the view's frames and the tab's
// side panel (which panels are open), and goes quiet when the view is gone.
class MainViewTarget : public ToolbarTarget {
    Q_OBJECT
public:
    explicit MainViewTarget(ui::viewer::MainView* view, ui::panels::SidePanel* side = nullptr, QObject* parent = nullptr);

    ::toolbar::ToolbarInput toolbar_input() const override;
    ::viewer::ViewZoomMode zoom_mode() const override;
    void run(const commands::Command& command) override;
    void go_to_named_page(std::uint64_t page) override;
    QLineEdit* page_input() const override;
    QLineEdit* zoom_input() const override;
    void apply_zoom_text(const QString& text) override;

private:
    QPointer<ui::viewer::MainView> view_;
    QPointer<ui::panels::SidePanel> side_;
};

// The toolbar's colours: the names its look uses, taken from AppColors and
// the kit's theme in one place.
struct ToolbarColors {
    QColor bar_background;
    QColor border;
    QColor button_hover;
    QColor button_active;
    QColor foreground;
    QColor toggle_selected;
    QColor page_button_text;
    QColor panel_border;
    QColor label_text;
    QColor hint_text;
    QColor hover_bg;
    QColor popover_background;
    QColor popover_text;
    QColor row_highlight;

    static ToolbarColors current();
};

}  // namespace ui::toolbar
