#pragma once
// One tab's document view: the page area painting the viewer core's display
// list from the model's caches, the scroll bars, and the wheel, key, drag and
// drop input that drives the viewer state. Work happens in frames that state
// changes and animations schedule; paintEvent only paints the last frame.

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/config/app_config.h"
#include "core/config/settings_store.h"
#include "core/engine/records.h"
#include "core/model/main_model.h"
#include "core/viewer/paint_plan.h"
#include "core/viewer/text_selection.h"
#include "core/viewer/viewer_state.h"

class QLabel;
class QLineEdit;
class QPainter;


namespace ui::kit {
class KeymapPopup;
}  // namespace ui::kit

namespace ui::viewer {

class PageArea;
class ScrollTrack;

class MainView : public QWidget {
    Q_OBJECT
public:
    // `model` comes from PdfiumService::new_model<model::MainModel>(); the
    // view reads its display settings from `settings` (not null). What a
    // document's life brings (saved page, history, errors, drops) is the
    // shell's per-tab object's, not the view's.
    // `read_mains_power` tells whether the machine runs on mains power (absent:
    // the system's answer); it runs on a pool thread, never on the UI thread.
    MainView(std::shared_ptr<model::MainModel> model, std::shared_ptr<SettingsStore> settings, QWidget* parent = nullptr,
             std::function<bool()> read_mains_power = {});
    ~MainView() override;

    // A new document is about to open in the model: images dropped, display
    // modes from the settings, scroll reset, no pages, no selection (a copy
    // still waiting for text is dropped). Gives the scale the open request
    // should render at first.
    float begin_document();
    // The tab's file opens again (a reload, a password retry): the pages stay
    // until the new ones come, but the selection with its drag, the link
    // hover and a copy still waiting go.
    void begin_reopen();
    // The render scale for an open request: from the window's size and the
    // pages shown before the open, less the changed-file bar when it is up.
    float estimate_open_scale(bool changed_file_bar) const;
    // Runs in every frame once the model's pages are in the view's state and
    // before the layout: where the tab applies what an open brought.
    void set_frame_hook(std::function<void()> hook) { frame_hook_ = std::move(hook); }
    const AppConfig& config() const { return settings_->current(); }

    ::viewer::ViewerState& state() { return state_; }
    const ::viewer::ViewerState& state() const { return state_; }
    model::MainModel& model() { return *model_; }
    PageArea* page_area() const { return area_; }
    // Files from the system are being dragged over the view.
    bool drag_over() const { return drag_over_; }

    // The toolbar's page-number and custom-zoom fields. The view owns them and
    // keeps them in step with the page and the zoom; the toolbar borrows them
    // and hands them back (setParent(nullptr)) before it goes.
    QLineEdit* page_input() const { return page_input_.get(); }
    QLineEdit* zoom_input() const { return zoom_input_.get(); }
    // Text confirmed in those fields.
    ::viewer::PageEntry page_entered(const QString& text);
    bool zoom_entered(const QString& text);
    // Focuses the page field with its text selected, once labels allow it.
    void focus_page_input();

    // A previewed inversion strength from the settings sheet; the re-render
    // waits until the value has rested for 30 ms.
    void preview_invert_strength(std::uint8_t strength);
    // The sheet closed: the document's own strength shows again, and a
    // previewed value still resting is dropped.
    void end_invert_preview();

    // Runs the frame now instead of at the next event-loop turn.
    void run_frame();
    // Asks for a frame at the next turn of the event loop.
    void schedule_frame();

    // The display list of the last frame and the images it draws.
    const std::vector<::viewer::PaintItem>& display_list() const { return items_; }
    const QImage* image(::viewer::ImageId id) const;
    // Whether the image sits on whole device pixels at its own size: a page
    // tile, not a thumbnail stretched over the page.
    bool is_tile(const QImage& image, const ::viewer::PaintItem& item) const;
    // Whether the display list draws a page tile.
    bool draws_tiles() const;
    std::size_t held_images() const { return images_.size(); }
    std::vector<::viewer::ImageId> held_image_ids() const;
    // How many view requests the frames have sent to the model.
    std::uint64_t view_requests() const { return view_requests_; }

    // Text selection and links. The page area forwards its pointer here, in
    // its own coordinates; a press on a link follows it instead of selecting.
    void page_press(::viewer::Point at);
    void page_move(::viewer::Point at);
    void page_release();
    void select_all();
    // Puts the selected text on the clipboard as plain text, at once or,
    // while pages lack text, in the first frame that has it all.
    void copy_selection();
    const ::viewer::TextSelection& selection() const { return selection_; }
    bool link_hovered() const { return link_hovered_; }

    // The model's search hits are painted on the visible pages; this one as
    // the current hit.
    void set_current_hit(std::optional<std::uint64_t> hit) { current_hit_ = hit; }
    // The pages the side panel's thumbnail grid wants; the next view request
    // carries them (an empty range while the grid is not shown).
    void set_thumbnail_range(::viewer::PageRange range);
    // The model's thumbnail of a page, held and wrapped without copying like
    // the page area's images; null while there is none.
    const QImage* thumbnail_image(std::uint64_t page);

    // The page area's right-click menu at a global point: its entries act on
    // the current page, not the one clicked. No menu without pages and
    // without a selection.
    void open_context_menu(QPoint global);
    QMenu* context_menu() const { return context_menu_; }

    // The key map over the view ("f1" opens and closes it); made on first use.
    ui::kit::KeymapPopup* keymap_popup();

    // Files dropped on the view: the drag indication ends and they go to
    // files_dropped. While drops are refused, dragging shows no indication.
    void drop_files(const QStringList& paths);
    void set_accepts_drops(bool accepts) { accepts_drops_ = accepts; }
    bool accepts_drops() const { return accepts_drops_; }

signals:
    void files_dropped(const QStringList& paths);
    // After every frame in which the current page or the zoom may have changed.
    void frame_done();
    // Once, from the first paint that drew a page tile pixel for pixel: the
    // page as it stays, not a thumbnail stretched over it while tiles come.
    void first_tiles_painted();
    // Once, at the end of the frame that first asked the engine for tiles:
    // the UI thread has nothing to draw until they come.
    void first_tiles_requested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct HeldImage {
        engine::PageImage handle;
        QImage image;
    };
    class Source;

    void frame();
    void register_commands();
    void sync_document();
    void place_children(const ::viewer::ViewLayout& layout);
    void sync_inputs();
    void free_released_images();
    void drop_all_images();
    ::viewer::ImageId hold(const engine::PageImage& image);
    ::viewer::Size viewport_size() const;
    // Whether the window shows the view; only then does a frame send what it sees.
    bool shown() const;
    ::viewer::Instant now() const { return ::viewer::Clock::now(); }
    void changed();
    const engine::PageLink* link_under(::viewer::Point at);
    void follow_link(const engine::PageLink& link);
    void set_link_hovered(bool hovered);
    void add_hit_quads(const ::viewer::PaintView& paint, const ::viewer::PaintColours& colours);
    // Starts a background reading of the power status unless one is under way.
    void request_power_read();

    std::shared_ptr<model::MainModel> model_;
    std::uint64_t observer_ = 0;
    std::shared_ptr<SettingsStore> settings_;
    std::function<void()> frame_hook_;
    // Before the state: the state asks for a reading while it is made.
    std::function<bool()> read_mains_power_;
    bool power_read_pending_ = false;
    ::viewer::ViewerState state_;
    PageArea* area_ = nullptr;
    ScrollTrack* vtrack_ = nullptr;
    ScrollTrack* htrack_ = nullptr;
    QLabel* page_indicator_ = nullptr;
    std::unique_ptr<QLineEdit> page_input_;
    std::unique_ptr<QLineEdit> zoom_input_;

    std::vector<::viewer::PaintItem> items_;
    std::unordered_map<::viewer::ImageId, HeldImage> images_;
    // The model's pages or labels changed since the view took them.
    bool document_changed_ = true;
    // An open ended since the view took the pages: they are the new file's,
    // whatever their sizes, and its tiles are asked for afresh.
    bool open_ended_ = false;
    bool drag_over_ = false;
    bool accepts_drops_ = true;
    ::viewer::TextSelection selection_;
    bool link_hovered_ = false;
    std::optional<std::uint64_t> current_hit_;
    std::uint64_t view_requests_ = 0;
    ::viewer::PageRange thumbnail_range_ = ::viewer::PageRange::none();
    QPointer<QMenu> context_menu_;
    ui::kit::KeymapPopup* keymap_ = nullptr;

    bool frame_pending_ = false;
    bool battery_tick_pending_ = false;
    QTimer animation_timer_;
    QTimer battery_timer_;
};

// The page area: paints the frame's display list and hands the pointer to
// the view, nothing more.
class PageArea : public QWidget {
    Q_OBJECT
public:
    explicit PageArea(MainView* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool tiles_painted_ = false;
    MainView* view_;
};

// One tile of a page: where it goes (logical pixels) and its image, which
// must outlive the draw.
struct TileDraw {
    QRectF rect;
    const QImage* image = nullptr;
};

// Paints a page's tiles, `device_scale` device pixels a logical one; while
// the view moves a tile whose top lies between device rows is blended
// across the two, and the seams between the tiles with it.
void draw_tiles(QPainter& p, std::span<const TileDraw> tiles, qreal device_scale);

}  // namespace ui::viewer
