#pragma once
// One tab's document view: the page area painting the viewer core's display
// list from the model's caches, the scroll bars, and the wheel, key, drag and
// drop input that drives the viewer state. Work happens in frames that state
// changes and animations schedule; paintEvent only paints the last frame.

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/config/app_config.h"
#include "core/config/settings_store.h"
#include "core/engine/records.h"
#include "core/model/main_model.h"
#include "core/viewer/paint_plan.h"
#include "core/viewer/viewer_state.h"

class QLabel;
class QLineEdit;

namespace viewer_ui {

class PageArea;
class ScrollTrack;

class MainView : public QWidget {
    Q_OBJECT
public:
    // `model` comes from PdfiumService::new_model<model::MainModel>(); the
    // view reads the display settings from `settings` (not null) when a file
    // opens and records the documents it opens there.
    // `read_mains_power` tells whether the machine runs on mains power (absent: always).
    MainView(std::shared_ptr<model::MainModel> model, std::shared_ptr<SettingsStore> settings, QWidget* parent = nullptr,
             std::function<bool()> read_mains_power = {});
    ~MainView() override;

    // Opens a file in this view through the model, at the configured zoom mode.
    void open_path(const QString& path);
    const AppConfig& config() const { return settings_->current(); }

    viewer::ViewerState& state() { return state_; }
    const viewer::ViewerState& state() const { return state_; }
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
    viewer::PageEntry page_entered(const QString& text);
    bool zoom_entered(const QString& text);
    // Focuses the page field with its text selected, once labels allow it.
    void focus_page_input();

    // A previewed inversion strength from the settings sheet; the re-render
    // waits until the value has rested for 30 ms.
    void preview_invert_strength(std::uint8_t strength);

    // Runs the frame now instead of at the next event-loop turn.
    void run_frame();
    // Asks for a frame at the next turn of the event loop.
    void schedule_frame();

    // The display list of the last frame and the images it draws.
    const std::vector<viewer::PaintItem>& display_list() const { return items_; }
    const QImage* image(viewer::ImageId id) const;
    std::size_t held_images() const { return images_.size(); }
    std::vector<viewer::ImageId> held_image_ids() const;
    // How many view requests the frames have sent to the model.
    std::uint64_t view_requests() const { return view_requests_; }

    // Dropped files: the first PDF among them goes to open_requested, unless
    // the page editor or a print is under way.
    void drop_files(const QStringList& paths);
    // Set by the page editor's and the print dialog's hosts while they run.
    void set_page_editor_open(bool open) { page_editor_open_ = open; }
    void set_print_busy(bool busy) { print_busy_ = busy; }

    // The first path whose extension is "pdf" in any letter case.
    static std::optional<QString> first_pdf(const QStringList& paths);

signals:
    // A dropped PDF for the window shell to open.
    void open_requested(const QString& path);
    // After every frame in which the current page or the zoom may have changed.
    void frame_done();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ScrollTrack;
    struct HeldImage {
        engine::PageImage handle;
        QImage image;
    };
    class Source;

    void frame();
    void register_commands();
    void sync_document();
    void apply_open_outcome();
    void place_children(const viewer::ViewLayout& layout);
    void sync_inputs();
    void free_released_images();
    void drop_all_images();
    viewer::ImageId hold(const engine::PageImage& image);
    viewer::Size viewport_size() const;
    viewer::Instant now() const { return viewer::Clock::now(); }
    void changed();
    bool takes_drops() const;

    std::shared_ptr<model::MainModel> model_;
    std::uint64_t observer_ = 0;
    std::shared_ptr<SettingsStore> settings_;
    // Consumed at the first frame with pages.
    std::optional<std::uint64_t> restore_target_;
    std::optional<std::string> history_pending_path_;
    std::uint64_t history_pending_page_ = 0;
    viewer::ViewerState state_;
    PageArea* area_ = nullptr;
    ScrollTrack* vtrack_ = nullptr;
    ScrollTrack* htrack_ = nullptr;
    QLabel* page_indicator_ = nullptr;
    std::unique_ptr<QLineEdit> page_input_;
    std::unique_ptr<QLineEdit> zoom_input_;

    std::vector<viewer::PaintItem> items_;
    std::unordered_map<viewer::ImageId, HeldImage> images_;
    std::size_t known_pages_ = 0;
    bool labels_complete_ = false;
    bool drag_over_ = false;
    bool page_editor_open_ = false;
    bool print_busy_ = false;
    std::uint64_t view_requests_ = 0;

    bool frame_pending_ = false;
    bool battery_tick_pending_ = false;
    QTimer animation_timer_;
    QTimer battery_timer_;
};

// The page area: paints the frame's display list, nothing more.
class PageArea : public QWidget {
    Q_OBJECT
public:
    explicit PageArea(MainView* view);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MainView* view_;
};

// A scroll track with its thumb; presses page, the thumb drags.
class ScrollTrack : public QWidget {
    Q_OBJECT
public:
    ScrollTrack(MainView* view, Qt::Orientation orientation);
    void set_thumb(viewer::ThumbGeometry thumb);
    viewer::ThumbGeometry thumb() const { return thumb_; }
    QWidget* thumb_widget() const { return thumb_widget_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class ThumbWidget;
    MainView* view_;
    Qt::Orientation orientation_;
    viewer::ThumbGeometry thumb_;
    QWidget* thumb_widget_ = nullptr;
};

}  // namespace viewer_ui
