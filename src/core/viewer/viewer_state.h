#pragma once
// The page viewer's state and operations without any UI toolkit: zoom,
// scrolling with its animations, navigation, the toolbar fields' logic, and
// the per-frame upkeep that feeds the viewport report and the painting.
// Time is always passed in; nothing here reads a clock.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/viewer/page_input.h"
#include "core/viewer/page_layout.h"
#include "core/viewer/paint_plan.h"
#include "core/viewer/scroll_animation.h"
#include "core/viewer/viewer_types.h"

namespace viewer {

inline constexpr float kWheelLine = 20.0f;
inline constexpr float kLineScroll = 60.0f;
inline constexpr float kPageScrollShare = 0.9f;
inline constexpr float kWheelZoomIn = 1.15f;
inline constexpr float kWheelZoomOut = 0.8695652f;
inline constexpr float kZoomStep = 1.15f;
inline constexpr std::int64_t kBatteryFrameNs = 33'333'335;

// The settings the viewer reads each time it uses them.
struct ViewerSettings {
    bool spread_cover = true;
    BindingSide binding = BindingSide::Left;
    std::uint8_t scroll_speed = 5;
    std::uint8_t scroll_easing = 3;
    std::uint8_t invert_strength = 100;
    bool battery_saver = false;
};

// What a document opens with: the settings and the display modes.
struct DisplayDefaults {
    ViewerSettings settings;
    ViewMode view_mode = ViewMode::Continuous;
    PageLayout page_layout = PageLayout::Single;
    ZoomMode zoom_mode = ZoomMode::FitWidth;
};

struct WheelEvent {
    Point delta;             // positive y: wheel turned up
    bool in_lines = true;    // else pixels
    Point position;          // in page-area coordinates
    bool control = false;
    bool shift = false;
};

// A thumb drag: pointer coordinate and scroll offset at the press.
struct ThumbDrag {
    float pointer = 0;
    float scroll = 0;
};

enum class PageEntry { Jumped, Unchanged, Invalid };

// Texts to write into the toolbar's fields; absent means leave the field alone.
struct InputSync {
    std::optional<std::string> page_text;
    std::optional<std::string> zoom_text;
};

struct FrameResult {
    const ViewLayout& layout;  // the view's frame layout, valid until the next frame
    bool moving = false;       // the offset changed since the previous frame
    bool wants_frame = false;  // moving, or an animation still runs
};

enum class FrameSource { None, AnimationFrame, BatteryTimer };

class ViewerState {
public:
    // Reads whether the machine runs on mains power; absent counts as mains power.
    explicit ViewerState(std::function<bool()> read_mains_power = {});

    // Document.
    void set_pages(std::vector<PageSize> pages);
    // New sizes for the same pages: the current page stays where it is on
    // screen, whatever the sizes of the pages before it became.
    void update_page_sizes(std::vector<PageSize> pages);
    void set_page_labels(std::vector<std::string> labels);
    const std::vector<PageSize>& pages() const { return pages_; }
    const std::vector<std::string>& page_labels() const { return labels_; }
    std::uint64_t page_count() const { return pages_.size(); }
    // Display modes from the settings, scroll reset, stacks emptied.
    void open_document(const DisplayDefaults& defaults);
    std::string page_label(std::uint64_t page) const;
    std::string page_count_text() const;

    // Layout of the current state; also remembers its scale in last_scale.
    ViewLayout layout();
    ViewLayout layout_for(Size viewport) const;
    LayoutInput layout_input() const;

    // Zoom.
    void set_zoom(float factor, std::optional<Point> anchor = std::nullopt);
    void zoom_in();
    void zoom_out();
    void set_zoom_mode(ViewZoomMode mode);
    ZoomLabel zoom_label() const;
    // Applies the zoom field's text; false when it was rejected. Either way the
    // field is synced again afterwards.
    bool apply_zoom_text(std::string_view text);

    // Scrolling.
    void scroll_by(Point delta, Instant now);
    void start_smooth_scroll(Point delta, Instant now);
    void on_scroll_wheel(const WheelEvent& event, Instant now);
    void begin_vertical_thumb_drag(float pointer_y);
    void begin_horizontal_thumb_drag(float pointer_x);
    void drag_scroll_thumb(Point pointer);
    // True when a drag was in progress.
    bool end_thumb_drags();
    // Pointer and thumb in the track's own coordinates.
    void on_vertical_track_click(float pointer, ThumbGeometry thumb, Instant now);
    void on_horizontal_track_click(float pointer, ThumbGeometry thumb, Instant now);
    bool animating() const { return far_jump.has_value() || !scroll_segments.empty(); }

    // Navigation.
    void go_to_page(std::uint64_t page, bool animate, Instant now);
    void next_page(Instant now);
    void previous_page(Instant now);
    void first_page(Instant now);
    void last_page(Instant now);
    void go_back(Instant now);
    void go_forward(Instant now);
    // Before a jump to a named page: false, and nothing recorded, when it is the current page.
    bool record_history(std::uint64_t target);
    // A jump the user names (page field, outline, links): history, then animated.
    void go_to_named_page(std::uint64_t target, Instant now);
    PageEntry page_number_entered(std::string_view text, Instant now);
    void rotate_clockwise();
    void rotate_counter_clockwise();
    void toggle_page_layout();
    void toggle_view_mode();
    // Inversion on or off; the next report carries the new strength.
    void toggle_invert();

    // Toolbar fields.
    InputSync sync_page_input();
    void forget_page_sync();
    void forget_zoom_sync();

    // Frame upkeep: device scale, viewport (keeping the top edge's page in
    // place), clamping, the animation step and the current page.
    FrameResult begin_frame(Size viewport, float device_scale, bool side_panel_changed, Instant now);
    FrameSource next_frame_source(bool wants_frame, bool battery_tick_pending) const;

    // Viewport report: the report to send, when it differs from the last one sent.
    std::optional<ViewportReport> report_viewport(const ViewLayout& layout, PageRange thumbnails);
    void forget_viewport_report() { last_viewport_report.reset(); }
    std::uint8_t effective_invert_strength() const;
    PageRange visible_range(const ViewLayout& layout) const;
    PaintView paint_view(const ViewLayout& layout, bool moving) const;

    // Inversion-strength preview: the generation a delayed refresh carries, or
    // none while inversion is off; applying it says whether to re-render.
    std::optional<std::uint64_t> schedule_invert_refresh();
    bool apply_invert_refresh(std::uint64_t generation, std::uint8_t strength);
    // Voids a waiting refresh; true when a previewed strength was on screen.
    bool end_invert_preview();

    // Display modes.
    ViewZoomMode zoom_mode = ViewZoomMode::FitWidth;
    float zoom_factor = kActualScale;
    ViewMode view_mode = ViewMode::Continuous;
    PageLayout page_layout = PageLayout::Single;
    std::uint8_t rotation = 0;
    bool invert = false;
    std::optional<std::uint8_t> invert_override;
    std::uint64_t invert_generation = 0;

    // Geometry.
    Point scroll_offset;
    Point scroll_target;
    Point painted_offset;
    Size viewport{1, 1};
    float device_scale = 1;
    float last_scale = kActualScale;
    std::uint64_t current_page = 0;

    // Animation and power.
    std::vector<ScrollSegment> scroll_segments;
    std::optional<FarJump> far_jump;
    bool on_mains_power = true;
    // A reading that arrived later than asked for.
    void set_mains_power(bool mains) { on_mains_power = mains; }

    // Navigation and scroll bars.
    std::vector<std::uint64_t> back_stack;
    std::vector<std::uint64_t> forward_stack;
    std::optional<ThumbDrag> vertical_thumb_drag;
    std::optional<ThumbDrag> horizontal_thumb_drag;

    // Toolbar synchronisation and requests.
    std::optional<std::uint64_t> synced_page_number;
    std::optional<std::string> synced_page_text;
    std::optional<std::int32_t> synced_zoom_percent;
    std::optional<ViewportReport> last_viewport_report;

    ViewerSettings settings;
    void set_settings(const ViewerSettings& new_settings) { settings = new_settings; }

private:
    void refresh_power();
    void clamp_scroll(const ViewLayout& layout);
    void stop_animations();
    void finish_far_jump();
    // Advances the segments or the far jump; true while one still runs.
    bool step_animation(Instant now);
    void step_far_jump(Instant now);

    std::function<bool()> read_mains_power_;
    ViewLayout frame_layout_;  // reused so a frame allocates nothing
    std::vector<PageSize> pages_;
    std::vector<std::string> labels_;
};

}  // namespace viewer
