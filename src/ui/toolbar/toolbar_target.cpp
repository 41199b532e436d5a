/*
 * Adapts one MainView, and the side panel if there is one, to the interface the toolbar works
 * through. State flows out as a snapshot that toolbar_input() builds anew on each call, and
 * changed() passes on the view's finished frames and the panel's toggles so that the toolbar takes
 * a fresh one. Actions flow in as commands, page jumps or zoom text and go to the view if it still
 * exists. The toolbar's colours are gathered here too.
 */
#include "ui/toolbar/toolbar_target.h"

#include <QLineEdit>

#include <algorithm>

#include "core/i18n/translations.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"
#include "ui/panels/side_panel.h"
#include "ui/viewer/main_view.h"

namespace ui::toolbar {

MainViewTarget::MainViewTarget(ui::viewer::MainView* view, ui::panels::SidePanel* side, QObject* parent)
    : ToolbarTarget(parent), view_(view), side_(side) {
    connect(view, &ui::viewer::MainView::frame_done, this, &ToolbarTarget::changed);
    // A panel opened or closed without a frame of the view still changes the toggles.
    if (side) connect(side, &ui::panels::SidePanel::open_changed, this, &ToolbarTarget::changed);
}

::toolbar::ToolbarInput MainViewTarget::toolbar_input() const {
    ::toolbar::ToolbarInput in;
    if (!view_) return in;
    const auto& s = view_->state();
    const auto& doc = view_->model().document();
    in.page_count = s.page_count();
    in.current_page = s.current_page;
    in.page_labels = doc.page_labels();
    in.labels_complete = doc.labels_complete();
    in.single_view = s.view_mode == ViewMode::Single;
    in.spread = s.page_layout == PageLayout::Spread;
    in.invert = s.invert;
    in.has_outline = !doc.outline().empty();
    in.page_editor_allowed = doc.can_edit();
    if (side_) {
        const auto& panels = side_->state();
        in.outline_open = panels.is_open(::viewer::SidePanel::Outline);
        in.bookmarks_open = panels.is_open(::viewer::SidePanel::Bookmarks);
        in.thumbnails_open = panels.is_open(::viewer::SidePanel::Thumbnails);
    }
    // Last-read position and bookmarks are looked up by path, so a document without one keeps the
    // defaults.
    if (doc.path()) {
        in.has_last_read = view_->config().last_read(*doc.path()).has_value();
        in.has_bookmarks = !view_->config().bookmarks(*doc.path()).empty();
    }
    const ::viewer::ZoomLabel label = s.zoom_label();
    in.zoom_label = label.kind == ::viewer::ZoomLabel::Kind::Percent ? ::viewer::percent_text(label.percent)
                                                                    : translations::t(label.key());
    return in;
}

::viewer::ViewZoomMode MainViewTarget::zoom_mode() const {
    return view_ ? view_->state().zoom_mode : ::viewer::ViewZoomMode::FitWidth;
}

void MainViewTarget::run(const commands::Command& command) {
    if (view_) ui::kit::KeyDispatcher::instance().dispatch(command, view_);
}

// Pages count from 0, and a page past the end lands on the last one: of 10 pages, 50 becomes 9.
// The empty check must come first, because 0 - 1 wraps to a huge unsigned number and the clamp
// would let any page through.
void MainViewTarget::go_to_named_page(std::uint64_t page) {
    if (!view_ || view_->state().page_count() == 0) return;
    view_->state().go_to_named_page(std::min(page, view_->state().page_count() - 1), ::viewer::Clock::now());
    view_->schedule_frame();
}

QLineEdit* MainViewTarget::page_input() const { return view_ ? view_->page_input() : nullptr; }

QLineEdit* MainViewTarget::zoom_input() const { return view_ ? view_->zoom_input() : nullptr; }

void MainViewTarget::apply_zoom_text(const QString& text) {
    if (!view_) return;
    view_->zoom_entered(text);
    // Unlike a page jump, this runs the frame before returning instead of scheduling one.
    view_->run_frame();
}

ToolbarColors ToolbarColors::current() {
    const ui::kit::AppColors a = ui::kit::AppColors::global();
    using ui::kit::to_qcolor;
    // Filled by position, so the order must follow the struct's fields; all are QColor, and a
    // swapped pair would still compile.
    return {
        to_qcolor(a.bar_background),
        to_qcolor(a.border),
        to_qcolor(a.button_hover),
        to_qcolor(a.button_active),
        to_qcolor(a.toolbar_text),
        to_qcolor(a.accent),
        to_qcolor(a.toolbar_text),
        to_qcolor(a.border),
        to_qcolor(a.toolbar_text),
        to_qcolor(a.muted_text),
        to_qcolor(a.list_hover),
        to_qcolor(a.popover_background),
        to_qcolor(a.popover_text),
        to_qcolor(ui::kit::Theme::instance().state().color(theme::ColorKey::ListActiveBackground)),
    };
}

}  // namespace ui::toolbar
