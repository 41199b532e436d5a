#include "ui/viewer/main_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "core/commands/command.h"
#include "core/commands/keymap.h"
#include "core/i18n/translations.h"
#include "core/viewer/link_hit.h"
#include "core/viewer/open_scale.h"
#include "platform/power.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/viewer_settings.h"
#include "ui/kit/keymap_popup.h"
#include "ui/kit/key_dispatcher.h"
#include "ui/kit/theme_registry.h"
#include "ui/viewer/link_dialog.h"
#include "ui/viewer/page_context_menu.h"
#include "ui/viewer/scroll_track.h"

namespace ui::viewer {
namespace {

constexpr int kColumnMargin = 6;
constexpr int kVerticalTrackGap = 2;
constexpr int kHorizontalTrackGap = 4;
constexpr int kAnimationFrameMs = 16;
// A frame shows the animations where they stand when it is up, one frame
// on: the frame right after a key already shows the scroll's first step,
// not the place it starts from.
constexpr auto kFrameAhead = std::chrono::duration_cast<::viewer::Clock::duration>(
    std::chrono::duration<double>(::viewer::kFrameTime));
constexpr int kInvertDebounceMs = 30;
constexpr int kIndicatorInset = 20;
constexpr int kIndicatorWidth = 88;
constexpr int kIndicatorHeight = 24;

using ui::kit::to_qcolor;

QRectF to_qrect(const ::viewer::Rect& r) { return QRectF(r.left, r.top, r.width(), r.height()); }

// The program colours the painting reads; paper and the search fills are fixed.
::viewer::PaintColours paint_colours(const ui::kit::AppColors& c) {
    ::viewer::PaintColours out;
    out.view_background = c.background;
    out.page_frame = c.border;
    out.page_frame_target = c.foreground;
    out.selection = c.selection;
    return out;
}

}  // namespace

// What the paint plan and the selection read of the model; every image it
// hands out is held by the view, wrapped once as a QImage over the render
// thread's pixels. Text pointers last until the model next changes.
class MainView::Source : public ::viewer::PaintSource, public ::viewer::TextSource {
public:
    explicit Source(MainView& view) : view_(view) {}

    std::optional<::viewer::ImageId> tile(const ::viewer::TileKey& key) const override {
        const engine::PageImage image = view_.model_->images().tile(key);
        if (!image) return std::nullopt;
        return view_.hold(image);
    }
    std::optional<::viewer::ImageId> thumbnail(std::uint64_t page) const override {
        const engine::PageImage image = view_.model_->images().thumbnail(page);
        if (!image) return std::nullopt;
        return view_.hold(image);
    }
    std::optional<std::array<std::uint8_t, 3>> page_colour(std::uint64_t page) const override {
        const auto colour = view_.model_->images().page_colour(page);
        if (!colour) return std::nullopt;
        return std::array<std::uint8_t, 3>{colour->red, colour->green, colour->blue};
    }
    const std::vector<::viewer::CharBox>* page_text(std::uint64_t page) const override {
        const auto text = view_.model_->page_text(page);
        return text && *text ? &(*text)->chars : nullptr;
    }
    bool whole_text_complete() const override { return view_.model_->text().all_text_complete(); }

private:
    MainView& view_;
};

// --- Page area ---

namespace {

// The pages for a screen reader: a document named by its title, else its file's name.
class PageAreaAccessible : public QAccessibleWidget {
public:
    PageAreaAccessible(PageArea* area, MainView* view) : QAccessibleWidget(area, QAccessible::Document), view_(view) {}
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !view_) return QAccessibleWidget::text(t);
        const auto& facts = view_->model().document();
        if (!facts.title().empty()) return QString::fromStdString(facts.title());
        return facts.file_name() ? QString::fromStdString(*facts.file_name()) : QString();
    }

private:
    QPointer<MainView> view_;
};

QAccessibleInterface* page_area_factory(const QString&, QObject* object) {
    auto* area = qobject_cast<PageArea*>(object);
    if (!area) return nullptr;
    QWidget* view = area->parentWidget();
    while (view && !qobject_cast<MainView*>(view)) view = view->parentWidget();
    return new PageAreaAccessible(area, qobject_cast<MainView*>(view));
}

}  // namespace

PageArea::PageArea(MainView* view) : QWidget(view), view_(view) {
    setObjectName(QStringLiteral("pdf-page-area"));
    QAccessible::installFactory(page_area_factory);
    // An interface made while the base was being built is the base's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(this);
        made && made->role() != QAccessible::Document)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);  // hover over links without a button down
}

namespace {
::viewer::Point area_point(const QMouseEvent* event) {
    return {static_cast<float>(event->position().x()), static_cast<float>(event->position().y())};
}
}  // namespace

void PageArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    view_->page_press(area_point(event));
    event->accept();
}

void PageArea::mouseMoveEvent(QMouseEvent* event) {
    view_->page_move(area_point(event));
    event->accept();
}

void PageArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    view_->page_release();
    event->accept();
}

void PageArea::contextMenuEvent(QContextMenuEvent* event) {
    view_->open_context_menu(event->globalPos());
    event->accept();
}

// While the view moves, a tile lies between rows of device pixels: it is
// blended from its two nearest whole-pixel places, so that a move of less
// than a pixel (a smooth scroll's first steps) shows; drawn once, the
// raster engine would put it on the nearest row. Each tile of the run is
// drawn whole on its nearest row first, then each again a row away with
// the fraction as opacity: the blend of a tile's edge row then lies over
// its neighbour's whole draw, which would otherwise cover it at the seam.
void draw_tiles(QPainter& p, std::span<const TileDraw> tiles, qreal device_scale) {
    const auto place = [&](const TileDraw& tile, qreal row) {
        return QRectF(tile.rect.left(), row / device_scale, tile.rect.width(), tile.rect.height());
    };
    constexpr qreal kWhole = 1.0 / 256;  // below one step of 8-bit opacity
    for (const TileDraw& tile : tiles) p.drawImage(place(tile, std::round(tile.rect.top() * device_scale)), *tile.image);
    const qreal opacity = p.opacity();
    for (const TileDraw& tile : tiles) {
        const qreal y = tile.rect.top() * device_scale;
        const qreal off = y - std::round(y);
        if (std::fabs(off) < kWhole) continue;
        p.setOpacity(opacity * std::fabs(off));
        p.drawImage(place(tile, std::round(y) + (off > 0 ? 1 : -1)), *tile.image);
    }
    p.setOpacity(opacity);
}

void PageArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::kit::AppColors colours = ui::kit::AppColors::global();
    p.fillRect(rect(), to_qcolor(colours.background));
    bool drew_tile = false;
    // The tiles of one page come in a run, top to bottom, between fills.
    std::vector<TileDraw> run;
    const auto draw_run = [&] {
        // Tiles sit on whole device pixels at their own size: sampled
        // pixel for pixel. Thumbnails stretch over the page, smoothly.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        draw_tiles(p, run, devicePixelRatioF());
        run.clear();
    };
    for (const auto& item : view_->display_list()) {
        const QImage* image = item.kind == ::viewer::PaintItem::Kind::Image ? view_->image(item.image) : nullptr;
        if (image && view_->is_tile(*image, item)) {
            drew_tile = true;
            run.push_back({to_qrect(item.rect), image});
            continue;
        }
        draw_run();
        if (item.kind == ::viewer::PaintItem::Kind::Fill) {
            p.fillRect(to_qrect(item.rect), to_qcolor(item.colour));
        } else if (image) {
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(to_qrect(item.rect), *image);
        }
    }
    draw_run();
    // Only a tab without a document asks for one: while a file opens (a
    // long one takes a while to report its pages) the view stays empty.
    if (view_->state().page_count() == 0 && !view_->drag_over() && !view_->model().document().path()) {
        p.setPen(to_qcolor(colours.muted_text));
        p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(translations::t("app.drop_message")));
    }
    if (drew_tile && !tiles_painted_) {
        tiles_painted_ = true;
        emit view_->first_tiles_painted();
    }
}

// --- View ---

bool MainView::is_tile(const QImage& image, const ::viewer::PaintItem& item) const {
    const double d = devicePixelRatioF();
    return image.width() == std::lround(item.rect.width() * d) && image.height() == std::lround(item.rect.height() * d);
}

bool MainView::draws_tiles() const {
    return std::ranges::any_of(items_, [&](const ::viewer::PaintItem& item) {
        const QImage* shown = item.kind == ::viewer::PaintItem::Kind::Image ? image(item.image) : nullptr;
        return shown && is_tile(*shown, item);
    });
}

MainView::MainView(std::shared_ptr<model::MainModel> model, std::shared_ptr<SettingsStore> settings, QWidget* parent,
                   std::function<bool()> read_mains_power)
    : QWidget(parent),
      model_(std::move(model)),
      settings_(std::move(settings)),
      read_mains_power_(read_mains_power ? std::move(read_mains_power) : [] { return platform::on_mains_power(); }),
      // The state reads the last known status; the reading itself goes to a pool thread.
      state_([this] {
          request_power_read();
          return state_.on_mains_power;
      }) {
    setObjectName(QStringLiteral("pdf-root"));
    ui::kit::set_key_context(this, key_context::PdfViewer);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    state_.set_settings(ui::kit::viewer_settings_from(settings_->current()));

    area_ = new PageArea(this);
    vtrack_ = new ScrollTrack(this, Qt::Vertical);
    htrack_ = new ScrollTrack(this, Qt::Horizontal);
    vtrack_->hide();
    htrack_->hide();
    // The tracks report presses and drags; the state moves and a frame follows.
    for (ScrollTrack* track : {vtrack_, htrack_}) {
        const bool vertical = track == vtrack_;
        connect(track, &ScrollTrack::track_pressed, this, [this, track, vertical](float pointer) {
            if (vertical)
                state_.on_vertical_track_click(pointer, track->thumb(), ::viewer::Clock::now());
            else
                state_.on_horizontal_track_click(pointer, track->thumb(), ::viewer::Clock::now());
            schedule_frame();
        });
        connect(track, &ScrollTrack::thumb_pressed, this, [this, vertical](QPointF global) {
            const QPointF p = mapFromGlobal(global);
            if (vertical)
                state_.begin_vertical_thumb_drag(static_cast<float>(p.y()));
            else
                state_.begin_horizontal_thumb_drag(static_cast<float>(p.x()));
            schedule_frame();
        });
        connect(track, &ScrollTrack::thumb_moved, this, [this](QPointF global) {
            if (!state_.vertical_thumb_drag && !state_.horizontal_thumb_drag) return;
            const QPointF p = mapFromGlobal(global);
            state_.drag_scroll_thumb({static_cast<float>(p.x()), static_cast<float>(p.y())});
            run_frame();
        });
        connect(track, &ScrollTrack::thumb_released, this, [this] {
            if (state_.end_thumb_drags()) schedule_frame();
        });
    }
    page_indicator_ = new QLabel(this);
    page_indicator_->setObjectName(QStringLiteral("page-indicator"));
    page_indicator_->setAlignment(Qt::AlignCenter);
    page_indicator_->hide();
    page_input_ = std::make_unique<QLineEdit>();
    page_input_->setObjectName(QStringLiteral("page-input"));
    page_input_->installEventFilter(this);
    zoom_input_ = std::make_unique<QLineEdit>();
    zoom_input_->setObjectName(QStringLiteral("zoom-input"));
    zoom_input_->installEventFilter(this);

    animation_timer_.setSingleShot(true);
    animation_timer_.setInterval(kAnimationFrameMs);
    connect(&animation_timer_, &QTimer::timeout, this, &MainView::frame);
    battery_timer_.setSingleShot(true);
    battery_timer_.setInterval(std::chrono::nanoseconds(::viewer::kBatteryFrameNs).count() / 1'000'000);
    connect(&battery_timer_, &QTimer::timeout, this, [this] {
        battery_tick_pending_ = false;
        frame();
    });

    // Every change redraws for now; a frame syncs each part it shows.
    observer_ = model_->subscribe([this](model::Changes changes) {
        if (changes.contains(model::Change::Document)) document_changed_ = true;
        // The model forgets what was wanted when an open ends.
        if (changes.contains(model::Change::Open)) open_ended_ = true;
        schedule_frame();
    });
    register_commands();
    // The page colours and the gaps between pages come from the theme.
    ui::kit::on_theme_change(this, [this] { schedule_frame(); });
    schedule_frame();
}

MainView::~MainView() {
    page_input_->removeEventFilter(this);
    zoom_input_->removeEventFilter(this);
    model_->unsubscribe(observer_);
    ui::kit::KeyDispatcher::instance().remove_handlers(this);
    drop_all_images();
}

void MainView::changed() { schedule_frame(); }

void MainView::request_power_read() {
    if (power_read_pending_) return;
    power_read_pending_ = true;
    QThreadPool::globalInstance()->start([view = QPointer<MainView>(this), read = read_mains_power_] {
        const bool mains = read();
        QMetaObject::invokeMethod(qApp, [view, mains] {
            if (!view) return;
            view->power_read_pending_ = false;
            if (view->state_.on_mains_power == mains) return;
            view->state_.set_mains_power(mains);
            view->schedule_frame();
        }, Qt::QueuedConnection);
    });
}

void MainView::register_commands() {
    using namespace pdf_viewer;
    auto& keys = ui::kit::KeyDispatcher::instance();
    // Every handler changes the state, then asks for a frame.
    const auto act = [this](auto op) {
        return [this, op] {
            op();
            changed();
        };
    };
    const auto scroll = [this, act](float dx, float dy) { return act([=, this] { state_.scroll_by({dx, dy}, now()); }); };
    const auto page_share = [this] { return ::viewer::kPageScrollShare * state_.viewport.height; };
    keys.on<ScrollLineUp>(this, scroll(0, -::viewer::kLineScroll));
    keys.on<ScrollLineDown>(this, scroll(0, ::viewer::kLineScroll));
    keys.on<ScrollLineLeft>(this, scroll(-::viewer::kLineScroll, 0));
    keys.on<ScrollLineRight>(this, scroll(::viewer::kLineScroll, 0));
    keys.on<ScrollPageUp>(this, act([=, this] { state_.scroll_by({0, -page_share()}, now()); }));
    keys.on<ScrollPageDown>(this, act([=, this] { state_.scroll_by({0, page_share()}, now()); }));
    keys.on<ScrollToStart>(this, act([this] {
        if (state_.page_count() > 0) state_.first_page(now());
    }));
    keys.on<ScrollToEnd>(this, act([this] {
        if (state_.page_count() > 0) state_.last_page(now());
    }));
    keys.on<GoToPrevPage>(this, act([this] { state_.previous_page(now()); }));
    keys.on<GoToNextPage>(this, act([this] { state_.next_page(now()); }));
    keys.on<GoBack>(this, act([this] { state_.go_back(now()); }));
    keys.on<GoForward>(this, act([this] { state_.go_forward(now()); }));
    keys.on<ZoomIn>(this, act([this] { state_.zoom_in(); }));
    keys.on<ZoomOut>(this, act([this] { state_.zoom_out(); }));
    keys.on<ZoomActualSize>(this, act([this] { state_.set_zoom(::viewer::kActualScale); }));
    keys.on<ZoomFitWidth>(this, act([this] { state_.set_zoom_mode(::viewer::ViewZoomMode::FitWidth); }));
    keys.on<ZoomFitPage>(this, act([this] { state_.set_zoom_mode(::viewer::ViewZoomMode::FitPage); }));
    keys.on<RotateClockwise>(this, act([this] { state_.rotate_clockwise(); }));
    keys.on<RotateCounterClockwise>(this, act([this] { state_.rotate_counter_clockwise(); }));
    keys.on<ToggleInvert>(this, act([this] { state_.toggle_invert(); }));
    keys.on<ToggleViewMode>(this, act([this] { state_.toggle_view_mode(); }));
    keys.on<TogglePageLayout>(this, act([this] { state_.toggle_page_layout(); }));
    keys.on<FocusPageInput>(this, [this] { focus_page_input(); });
    keys.on<SelectAll>(this, [this] { select_all(); });
    keys.on<CopySelection>(this, [this] { copy_selection(); });
    keys.on<ShowKeymap>(this, [this] { keymap_popup()->toggle(); });
    keys.on<ToggleFullscreen>(this, [this] {
        QWidget* top = window();
        top->setWindowState(top->windowState() ^ Qt::WindowFullScreen);
    });
    // Any other command key closes the map once it has run; its own list keys
    // and the toggle leave it as they set it.
    connect(&keys, &ui::kit::KeyDispatcher::key_command_ran, this, [this](commands::CommandId id) {
        using commands::CommandId;
        if (id == CommandId::ListNext || id == CommandId::ListPrev || id == CommandId::ListConfirm ||
            id == CommandId::ListClose || id == CommandId::ShowKeymap)
            return;
        if (keymap_ && keymap_->is_open()) keymap_->close_map();
    });
}

ui::kit::KeymapPopup* MainView::keymap_popup() {
    if (!keymap_) keymap_ = new ui::kit::KeymapPopup(this, false, 440);
    return keymap_;
}

// Enter (with or without Ctrl) confirms a field; leaving it unconfirmed puts
// the current value back.
bool MainView::eventFilter(QObject* watched, QEvent* event) {
    const bool page = watched == page_input_.get();
    if (!page && watched != zoom_input_.get()) return QWidget::eventFilter(watched, event);
    auto* field = static_cast<QLineEdit*>(watched);
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            if (page)
                page_entered(field->text());
            else
                zoom_entered(field->text());
            // The frame brings the field in step with the new page or zoom.
            frame();
            // Done with the page field: the keys scroll the pages again.
            if (page) setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (page && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Leaving drops what was typed (the focus-out puts the page back).
            setFocus(Qt::OtherFocusReason);
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        if (page)
            state_.forget_page_sync();
        else
            state_.forget_zoom_sync();
        sync_inputs();
    }
    return QWidget::eventFilter(watched, event);
}

void MainView::sync_inputs() {
    const ::viewer::InputSync sync = state_.sync_page_input();
    if (sync.page_text) page_input_->setText(QString::fromStdString(*sync.page_text));
    if (sync.zoom_text) zoom_input_->setText(QString::fromStdString(*sync.zoom_text));
}

void MainView::focus_page_input() {
    if (state_.page_count() == 0) return;
    // The field shows labels: wait until they are all in.
    if (!model_->document().labels_complete() &&
        std::ranges::any_of(model_->document().page_labels(), [](const auto& l) { return !l.empty(); }))
        return;
    page_input_->setFocus();
    page_input_->selectAll();
    changed();
}

float MainView::begin_document() {
    drop_all_images();
    state_.open_document(ui::kit::display_defaults_from(settings_->current()));
    // Before the pages go: the new document's are not known yet.
    const float scale = estimate_open_scale(false);
    state_.set_pages({});
    state_.set_page_labels({});
    selection_.clear();
    set_link_hovered(false);
    document_changed_ = true;
    schedule_frame();
    return scale;
}

void MainView::begin_reopen() {
    selection_.clear();
    set_link_hovered(false);
    state_.forget_viewport_report();
    schedule_frame();
}

float MainView::estimate_open_scale(bool changed_file_bar) const {
    const QSize window_size = window()->size();
    ::viewer::OpenScaleInput in;
    in.viewport = {static_cast<float>(window_size.width()), static_cast<float>(window_size.height())};
    in.changed_file_bar = changed_file_bar;
    in.device_scale = static_cast<float>(devicePixelRatioF());
    in.layout = state_.layout_input();
    return ::viewer::estimate_open_scale(in);
}

::viewer::PageEntry MainView::page_entered(const QString& text) {
    const auto entry = state_.page_number_entered(text.toStdString(), now());
    changed();
    return entry;
}

bool MainView::zoom_entered(const QString& text) {
    const bool applied = state_.apply_zoom_text(text.toStdString());
    changed();
    return applied;
}

void MainView::preview_invert_strength(std::uint8_t strength) {
    const auto generation = state_.schedule_invert_refresh();
    if (!generation) return;
    QTimer::singleShot(kInvertDebounceMs, this, [this, g = *generation, strength] {
        if (state_.apply_invert_refresh(g, strength)) {
            state_.forget_viewport_report();
            changed();
        }
    });
}

void MainView::end_invert_preview() {
    if (state_.end_invert_preview()) schedule_frame();
}

void MainView::schedule_frame() {
    // A frame already timed for the animation or the battery pace takes this change along.
    if (frame_pending_ || animation_timer_.isActive() || battery_tick_pending_) return;
    frame_pending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        if (frame_pending_) frame();
    }, Qt::QueuedConnection);
}

void MainView::run_frame() { frame(); }

bool MainView::shown() const {
    if (isVisible()) return true;
    // A window not shown yet counts; a widget hidden on purpose (the page of
    // a tab behind another) hides the view within it.
    for (const QWidget* w = this; w; w = w->parentWidget()) {
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
        if (w->isWindow()) break;
    }
    return true;
}

void MainView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Hidden, the view asked for nothing and the engine turned to another
    // document: it asks again, even for what it asked before.
    state_.forget_viewport_report();
    schedule_frame();
}

::viewer::Size MainView::viewport_size() const {
    return {static_cast<float>(std::max(width() - 2 * kColumnMargin, 1)),
            static_cast<float>(std::max(height() - 2 * kColumnMargin, 1))};
}

void MainView::sync_document() {
    if (!document_changed_) return;
    document_changed_ = false;
    const model::DocumentFacts& document = model_->document();
    if (std::exchange(open_ended_, false)) {
        // A reopened file of as many pages may have other sizes; either way
        // the wanted tiles are gone from the model and must be asked for again.
        if (!std::ranges::equal(document.page_sizes(), state_.pages())) state_.set_pages(document.page_sizes());
        state_.forget_viewport_report();
    } else if (document.page_sizes().size() != state_.page_count()) {
        state_.set_pages(document.page_sizes());
    } else if (document.page_sizes() != state_.pages()) {
        state_.update_page_sizes(document.page_sizes());  // later pages' sizes arriving
    }
    // Labels arrive in batches; each batch is shown as it comes.
    if (document.page_labels() != state_.page_labels()) state_.set_page_labels(document.page_labels());
}

void MainView::frame() {
    frame_pending_ = false;
    sync_document();
    if (frame_hook_) frame_hook_();
    const bool first_request = view_requests_ == 0;
    const auto result =
        state_.begin_frame(viewport_size(), static_cast<float>(devicePixelRatioF()), false, now() + kFrameAhead);
    const ::viewer::ViewLayout& layout = result.layout;

    // While a file opens a request would be forgotten with the open's reply,
    // yet its tiles would count as sent. A tab behind another asks for
    // nothing: the render thread works for the document of the latest view
    // request, which must be the one shown.
    if (layout.page_count() > 0 && model_->page_count() > 0 && !model_->awaiting_open() && shown()) {
        if (auto report = state_.report_viewport(layout, thumbnail_range_)) {
            model_->request_view(report->tiles, report->visible, report->thumbnails,
                                 {.scale = report->scale, .rotation = report->rotation, .invert_strength = report->invert});
            ++view_requests_;
        }
    }
    free_released_images();

    const Source source(*this);
    // A copy that waited for text finishes in the first frame that has it.
    if (auto text = selection_.resume_copy(source)) QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
    const ::viewer::PaintView paint = state_.paint_view(layout, result.moving);
    const ::viewer::PaintColours colours = paint_colours(ui::kit::AppColors::global());
    items_ = ::viewer::page_elements(paint, colours, source);
    if (const auto& selected = selection_.selection()) {
        const auto quads = ::viewer::selection_quads(paint, state_.pages(), selected->anchor, selected->focus, colours, source);
        items_.insert(items_.end(), quads.begin(), quads.end());
    }
    add_hit_quads(paint, colours);
    place_children(layout);
    sync_inputs();
    area_->update();
    if (keymap_) keymap_->host_rendered();

    switch (state_.next_frame_source(result.wants_frame, battery_tick_pending_)) {
        case ::viewer::FrameSource::AnimationFrame:
            if (!animation_timer_.isActive()) animation_timer_.start();
            break;
        case ::viewer::FrameSource::BatteryTimer:
            battery_tick_pending_ = true;
            battery_timer_.start();
            break;
        case ::viewer::FrameSource::None: break;
    }
    emit frame_done();
    if (first_request && view_requests_ > 0) emit first_tiles_requested();
}

// Only the hits of the visible pages, read page by page.
void MainView::add_hit_quads(const ::viewer::PaintView& paint, const ::viewer::PaintColours& colours) {
    const auto& hits = model_->text().hits();
    if (hits.empty() || paint.visible.empty()) return;
    std::uint64_t index = hits.first_on_or_after(paint.visible.first);
    std::vector<::viewer::HitRects> shown;
    std::optional<std::size_t> current;
    for (std::uint64_t page = paint.visible.first; page <= paint.visible.last && index < hits.size(); ++page) {
        for (const model::KeptHit hit : hits.on_page(page)) {
            if (current_hit_ && index == *current_hit_) current = shown.size();
            ++index;
            ::viewer::HitRects& out = shown.emplace_back();
            out.page = hit.page;
            out.rects.reserve(hit.rects.size());
            for (const auto& r : hit.rects) out.rects.push_back({r.left, r.top, r.right, r.bottom});
        }
    }
    const auto quads = ::viewer::hit_quads(paint, state_.pages(), shown, current, colours);
    items_.insert(items_.end(), quads.begin(), quads.end());
}

// --- Selection and links ---

const engine::PageLink* MainView::link_under(::viewer::Point at) {
    const auto& links = model_->text().page_links();
    if (links.empty()) return nullptr;
    const auto links_of = [&](std::uint64_t page) -> const std::vector<engine::PageLink>* {
        const auto it = links.find(page);
        return it == links.end() || !it->second ? nullptr : it->second.get();
    };
    return ::viewer::link_at<engine::PageLink>(state_.layout(), state_.pages(), state_.rotation, at,
                                             state_.scroll_offset, links_of);
}

void MainView::page_press(::viewer::Point at) {
    setFocus(Qt::MouseFocusReason);
    if (const engine::PageLink* link = link_under(at)) {
        selection_.abandon_copy();
        follow_link(*link);
    } else {
        const Source source(*this);
        selection_.press(::viewer::text_position_at(state_.layout(), state_.pages(), state_.rotation, at,
                                                  state_.scroll_offset, source));
    }
    changed();
}

void MainView::page_move(::viewer::Point at) {
    set_link_hovered(link_under(at) != nullptr);
    if (!selection_.selecting()) return;
    const Source source(*this);
    if (selection_.drag(::viewer::text_position_at(state_.layout(), state_.pages(), state_.rotation, at,
                                                 state_.scroll_offset, source)))
        changed();
}

void MainView::page_release() {
    if (selection_.release()) changed();
}

void MainView::select_all() {
    if (!selection_.select_all(state_.page_count())) return;
    model_->extract_all_text();
    changed();
}

void MainView::copy_selection() {
    const Source source(*this);
    auto copy = selection_.copy(source);
    switch (copy.kind) {
        case ::viewer::TextSelection::Copy::Kind::Text:
            QGuiApplication::clipboard()->setText(QString::fromStdString(copy.text));
            break;
        case ::viewer::TextSelection::Copy::Kind::Wait:
            // Asked once for the whole document; the frame finishes the copy.
            model_->extract_all_text();
            changed();
            break;
        case ::viewer::TextSelection::Copy::Kind::Nothing: break;
    }
}

void MainView::follow_link(const engine::PageLink& link) {
    std::visit(engine::Overloaded{
                   [this](const engine::LinkTarget::Page& page) {
                       if (const auto target = ::viewer::link_jump_target(page.index, state_.page_count()))
                           state_.go_to_named_page(*target, now());
                   },
                   [this](const engine::LinkTarget::Uri& uri) { follow_external_link(window(), uri.uri); },
               },
               link.target.target);
}

void MainView::set_link_hovered(bool hovered) {
    if (hovered == link_hovered_) return;
    link_hovered_ = hovered;
    area_->setCursor(hovered ? Qt::PointingHandCursor : Qt::IBeamCursor);
    changed();
}

void MainView::set_thumbnail_range(::viewer::PageRange range) {
    if (range == thumbnail_range_) return;
    thumbnail_range_ = range;
    changed();
}

const QImage* MainView::thumbnail_image(std::uint64_t page) {
    const engine::PageImage thumbnail = model_->images().thumbnail(page);
    if (!thumbnail) return nullptr;
    return image(hold(thumbnail));
}

void MainView::open_context_menu(QPoint global) {
    ::viewer::PageMenuFlags flags;
    if (const auto& selected = selection_.selection()) flags.has_selection = selected->anchor != selected->focus;
    flags.has_pages = state_.page_count() > 0;
    if (const auto& path = model_->document().path()) {
        const auto marks = settings_->current().bookmarks(*path);
        flags.page_bookmarked = std::ranges::any_of(marks, [&](const auto& b) { return b.first == state_.current_page; });
    }
    if (!::viewer::page_menu_wanted(flags)) return;
    if (context_menu_) context_menu_->close();
    context_menu_ = show_page_context_menu(this, flags, global);
}

void MainView::place_children(const ::viewer::ViewLayout& layout) {
    const int usable_w = static_cast<int>(std::lround(layout.usable_width));
    const int usable_h = static_cast<int>(std::lround(layout.usable_height));
    area_->setGeometry(kColumnMargin, kColumnMargin, usable_w, usable_h);
    const bool vbar = layout.page_count() > 0 && layout.vertical_bar;
    const bool hbar = layout.page_count() > 0 && layout.horizontal_bar;
    vtrack_->setVisible(vbar);
    htrack_->setVisible(hbar);
    if (vbar) {
        vtrack_->setGeometry(kColumnMargin + usable_w + kVerticalTrackGap, kColumnMargin, kTrackThickness, usable_h);
        vtrack_->set_thumb(::viewer::thumb_geometry(layout.usable_height, layout.content_height, state_.scroll_offset.y));
    }
    const bool indicator = vbar && state_.vertical_thumb_drag.has_value();
    if (indicator) {
        // Beside the thumb while it is dragged: which page the drag has reached.
        const ui::kit::AppColors c = ui::kit::AppColors::global();
        page_indicator_->setStyleSheet(
            QStringLiteral("QLabel { font-size: 14px; color: %1; background: %2; border: 1px solid %3; border-radius: 4px; }")
                .arg(to_qcolor(c.popover_text).name(QColor::HexArgb), to_qcolor(c.popover_background).name(QColor::HexArgb),
                     to_qcolor(c.border).name(QColor::HexArgb)));
        page_indicator_->setText(QString::fromStdString(state_.page_label(state_.current_page) + " / " +
                                                        std::to_string(state_.page_count())));
        const auto thumb = vtrack_->thumb();
        const int x = vtrack_->geometry().right() + 1 - kIndicatorInset - kIndicatorWidth;
        const int y = vtrack_->y() + static_cast<int>(std::lround(thumb.offset + (thumb.length - kIndicatorHeight) / 2));
        page_indicator_->setGeometry(x, y, kIndicatorWidth, kIndicatorHeight);
        page_indicator_->raise();
    }
    page_indicator_->setVisible(indicator);
    if (hbar) {
        htrack_->setGeometry(kColumnMargin, kColumnMargin + usable_h + kHorizontalTrackGap, usable_w, kTrackThickness);
        htrack_->set_thumb(::viewer::thumb_geometry(layout.usable_width, layout.content_width, state_.scroll_offset.x));
    }
}

::viewer::ImageId MainView::hold(const engine::PageImage& image) {
    auto it = images_.find(image->id);
    if (it == images_.end()) {
        // Wraps the render thread's pixels; the handle keeps them alive.
        QImage wrapped(static_cast<const uchar*>(image->pixels.get()), static_cast<int>(image->width), static_cast<int>(image->height),
                       static_cast<qsizetype>(image->width) * 4, QImage::Format_ARGB32_Premultiplied);
        it = images_.emplace(image->id, HeldImage{image, std::move(wrapped)}).first;
    }
    return image->id;
}

const QImage* MainView::image(::viewer::ImageId id) const {
    const auto it = images_.find(id);
    return it == images_.end() ? nullptr : &it->second.image;
}

std::vector<::viewer::ImageId> MainView::held_image_ids() const {
    std::vector<::viewer::ImageId> ids;
    ids.reserve(images_.size());
    for (const auto& [id, held] : images_) ids.push_back(id);
    return ids;
}

void MainView::free_released_images() {
    for (const auto& released : model_->take_released_images())
        if (released) images_.erase(released->id);
}

void MainView::drop_all_images() {
    model_->release_page_images();
    model_->take_released_images();
    images_.clear();
    items_.clear();
}

void MainView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (keymap_) keymap_->setGeometry(rect());
    frame();
}

void MainView::wheelEvent(QWheelEvent* event) {
    ::viewer::WheelEvent wheel;
    const QPoint pixels = event->pixelDelta();
    if (!pixels.isNull()) {
        wheel.in_lines = false;
        wheel.delta = {static_cast<float>(pixels.x()), static_cast<float>(pixels.y())};
    } else {
        const float lines = static_cast<float>(QApplication::wheelScrollLines()) / 120.0f;
        wheel.delta = {event->angleDelta().x() * lines, event->angleDelta().y() * lines};
    }
    const QPointF at = event->position() - QPointF(area_->pos());
    wheel.position = {static_cast<float>(at.x()), static_cast<float>(at.y())};
    wheel.control = event->modifiers().testFlag(Qt::ControlModifier);
    wheel.shift = event->modifiers().testFlag(Qt::ShiftModifier);
    state_.on_scroll_wheel(wheel, now());
    event->accept();
    changed();
}

void MainView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    if (accepts_drops_ && !drag_over_) {
        drag_over_ = true;
        update();
        area_->update();
    }
}

void MainView::dragLeaveEvent(QDragLeaveEvent*) {
    drag_over_ = false;
    update();
    area_->update();
}

void MainView::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile());
    event->acceptProposedAction();
    drop_files(paths);
}

void MainView::drop_files(const QStringList& paths) {
    drag_over_ = false;
    update();
    area_->update();
    emit files_dropped(paths);
}

void MainView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::kit::AppColors colours = ui::kit::AppColors::global();
    p.fillRect(rect(), to_qcolor(colours.background));
    if (drag_over_) {
        p.setPen(QPen(to_qcolor(colours.drag_border), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

}  // namespace ui::viewer
