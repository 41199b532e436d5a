/*
 * Turns user input and the passing of time into a scroll position, a scale and a current page.
 * Operations lay the pages out from the present state, then move scroll_offset, the position
 * painted, and scroll_target, the position where movement ends; the gap between them is covered by
 * scroll_segments or by a far_jump. begin_frame closes the loop: it takes the new viewport,
 * clamps, advances the animation and derives the current page. Its layout is then meant for
 * report_viewport and paint_view. Code that moves the offset directly must move the target with
 * it, because a frame with no animation running sets the offset to the target.
 */
#include "core/viewer/viewer_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/viewer/page_input.h"

namespace viewer {

ViewerState::ViewerState(std::function<bool()> read_mains_power) : read_mains_power_(std::move(read_mains_power)) {
    refresh_power();
}

void ViewerState::refresh_power() { on_mains_power = read_mains_power_ ? read_mains_power_() : true; }

// Scroll position and current page are left as they are; open_document is what resets them.
void ViewerState::set_pages(std::vector<PageSize> pages) { pages_ = std::move(pages); }
void ViewerState::update_page_sizes(std::vector<PageSize> pages) {
    // With a different number of pages the old position has no counterpart, so the list is only
    // replaced.
    if (pages.size() != pages_.size() || pages_.empty()) {
        pages_ = std::move(pages);
        return;
    }
    // This layout has to be taken before pages_ is replaced, since the page's old top and scale
    // come from it.
    const ViewLayout before = layout();
    const std::size_t page = std::min<std::size_t>(current_page, before.page_count() - 1);
    // Measured in points, as a resize does, so that a fit mode's new scale
    // carries it along.
    const float into = (scroll_offset.y - before.page_tops[page]) / before.scale;
    pages_ = std::move(pages);
    const ViewLayout after = layout();
    // With an unchanged scale, an offset of 1100 and a page top that moves from 1000 to 1200, the
    // place is 100 into the page and the shift is 200. Adding it to both offset and target leaves
    // a running scroll the same distance to go.
    const float shift = after.page_tops[page] + into * after.scale - scroll_offset.y;
    scroll_offset.y = std::fmax(scroll_offset.y + shift, 0.0f);
    scroll_target.y = std::fmax(scroll_target.y + shift, 0.0f);
    current_page = page;
    if (far_jump) {
        // A jump under way still lands on its page's new top.
        far_jump->start_y += shift;
        // The same formula as in go_to_page, so a jump that lives through a size change ends where
        // a new one would.
        far_jump->target_y = std::fmin(
            after.max_scroll_y(),
            std::fmax(after.page_tops[far_jump->target_page] - snap(kPageMargin, device_scale), 0.0f));
        scroll_target.y = far_jump->target_y;
    }
}

void ViewerState::set_page_labels(std::vector<std::string> labels) { labels_ = std::move(labels); }

void ViewerState::open_document(const DisplayDefaults& defaults) {
    settings = defaults.settings;
    view_mode = defaults.view_mode;
    page_layout = defaults.page_layout;
    switch (defaults.zoom_mode) {
        case ZoomMode::FitWidth: zoom_mode = ViewZoomMode::FitWidth; break;
        case ZoomMode::FitPage: zoom_mode = ViewZoomMode::FitPage; break;
        // Actual size has no view mode of its own: it is a custom zoom whose factor is the
        // kActualScale set below.
        case ZoomMode::ActualSize: zoom_mode = ViewZoomMode::Custom; break;
    }
    zoom_factor = kActualScale;
    scroll_offset = scroll_target = {0, 0};
    // Segments left over from the previous document would otherwise go on moving the fresh offset.
    stop_animations();
    back_stack.clear();
    forward_stack.clear();
    current_page = 0;
    // Without this, a first report that happens to equal the previous document's last one would be
    // held back.
    forget_viewport_report();
}

std::string ViewerState::page_label(std::uint64_t page) const { return page_label_or_number(labels_, page); }

std::string ViewerState::page_count_text() const { return pages_.empty() ? "-" : std::to_string(pages_.size()); }

LayoutInput ViewerState::layout_input() const {
    return {pages_, zoom_mode, zoom_factor, page_layout, settings.spread_cover, settings.binding, rotation};
}

ViewLayout ViewerState::layout_for(Size size) const { return layout_view(layout_input(), size, device_scale); }

ViewLayout ViewerState::layout() {
    ViewLayout l = layout_for(viewport);
    last_scale = l.scale;
    return l;
}

void ViewerState::clamp_scroll(const ViewLayout& l) {
    scroll_offset = l.clamp_scroll(scroll_offset);
    scroll_target = l.clamp_scroll(scroll_target);
}

// Leaves offset and target untouched, so a caller that stops halfway also has to bring the two
// together.
void ViewerState::stop_animations() {
    scroll_segments.clear();
    far_jump.reset();
}

// --- Zoom ---

void ViewerState::set_zoom(float factor, std::optional<Point> anchor) {
    // Without pages there is no scale to change; the document opens with its own mode.
    if (page_count() == 0) return;
    // Kept from before the change: the anchor's place on its page is measured in the old layout
    // and restored in the new one.
    const ViewLayout l0 = layout();
    // fmax returns the number when the other operand is NaN, so a NaN factor becomes 0.1.
    factor = std::fmin(std::fmax(factor, 0.1f), 64.0f);
    // A request for the scale already shown changes nothing, and a fit mode stays in force.
    if (std::fabs(factor - l0.scale) <= 0.001f) return;
    const Point a = anchor.value_or(Point{l0.usable_width / 2, l0.usable_height / 2});

    std::optional<std::size_t> page;
    float rx = 0;
    float ry = 0;
    if (l0.page_count() > 0) {
        // Vertically the anchor is measured against the target, so zooming during a smooth scroll
        // keeps the place the scroll was heading for.
        const float content_y = a.y + scroll_target.y;
        const std::size_t p = row_lookup(l0, content_y);
        const Size s = l0.page_sizes[p];
        if (s.width > 0 && s.height > 0) {
            page = p;
            // The place is kept as a fraction of the page, because the gaps between pages need not
            // grow with the scale.
            rx = (a.x - page_left(l0, p, scroll_offset.x)) / s.width;
            ry = (content_y - l0.page_tops[p]) / s.height;
        }
    }
    zoom_mode = ViewZoomMode::Custom;
    zoom_factor = factor;
    stop_animations();

    const ViewLayout l1 = layout();
    if (page && *page < l1.page_count()) {
        const Size s = l1.page_sizes[*page];
        // With a page top at 1000, height 800, anchor 300 and scroll 900, ry is 0.25. If zooming
        // moves the top to 1990 and the height to 1600, y becomes 1990 + 400 - 300 = 2090, and the
        // same spot is under the pointer.
        const Point p{(l1.content_width - s.width) / 2 + rx * s.width - a.x,
                      l1.page_tops[*page] + ry * s.height - a.y};
        scroll_offset = scroll_target = p;
    }
    const ViewLayout l2 = layout();
    clamp_scroll(l2);
    if (l2.page_count() > 0) current_page = current_page_at(l2, scroll_offset.y);
}

// The step starts from the scale in effect, so it also works from a fit mode, which set_zoom then
// replaces with a custom zoom.
void ViewerState::zoom_in() { set_zoom(layout().scale * kZoomStep); }
void ViewerState::zoom_out() { set_zoom(layout().scale / kZoomStep); }

void ViewerState::set_zoom_mode(ViewZoomMode mode) {
    if (page_count() == 0) return;
    const ViewLayout l0 = layout();
    const float h = l0.usable_height;
    // The page under the viewport's centre keeps its relative place: scaling
    // the whole offset would let the fixed gaps between pages add up to many
    // pages on a long document.
    const float centre = scroll_target.y + h / 2;
    const std::size_t page = row_lookup(l0, centre);
    const float height0 = l0.page_count() > 0 ? l0.page_sizes[page].height : 0;
    // A page without height counts as 0, which avoids the division and aims at its top.
    const float into = height0 > 0 ? (centre - l0.page_tops[page]) / height0 : 0;
    zoom_mode = mode;
    const ViewLayout l1 = layout();
    float y = scroll_target.y;
    // If a page's top goes from 4000 to 6000 and its height from 800 to 1200, a centre at 4400 is
    // 0.5 into it; with 600 usable the offset is 6000 + 600 - 300 = 6300.
    if (page < l1.page_count()) y = l1.page_tops[page] + into * l1.page_sizes[page].height - l1.usable_height / 2;
    stop_animations();
    const ViewLayout l2 = layout();
    y = std::fmin(std::fmax(y, 0.0f), l2.max_scroll_y());
    // The horizontal offset starts again from zero in the new mode.
    scroll_offset = scroll_target = {0, y};
    if (l2.page_count() > 0) current_page = current_page_at(l2, y);
}

ZoomLabel ViewerState::zoom_label() const { return viewer::zoom_label(zoom_mode, zoom_factor, last_scale); }

bool ViewerState::apply_zoom_text(std::string_view text) {
    const auto scale = parse_zoom_text(text);
    if (scale) set_zoom(*scale);
    // Needed even when the text was rejected or the scale did not change: sync_page_input then
    // writes the percentage again over what was typed.
    forget_zoom_sync();
    return scale.has_value();
}

// --- Scrolling ---

void ViewerState::finish_far_jump() {
    // The jump lands at once instead of being dropped, so whatever comes next starts from its
    // destination.
    if (far_jump) {
        current_page = far_jump->target_page;
        scroll_offset.y = scroll_target.y = far_jump->target_y;
    }
    far_jump.reset();
}

void ViewerState::scroll_by(Point delta, Instant now) {
    // Must come before the target is read, or the delta would be added to a position the jump is
    // about to replace.
    finish_far_jump();
    const Point before = scroll_target;
    scroll_target = {before.x + delta.x, before.y + delta.y};
    const ViewLayout l = layout();
    clamp_scroll(l);
    // Only the distance left after clamping is animated: from a target of 950 with a maximum of
    // 1000, a delta of 200 gives a segment of 50. Passing the raw delta would run past the end.
    start_smooth_scroll({scroll_target.x - before.x, scroll_target.y - before.y}, now);
    if (l.page_count() > 0) current_page = current_page_at(l, scroll_offset.y);
}

void ViewerState::start_smooth_scroll(Point delta, Instant now) {
    if (delta.x == 0 && delta.y == 0) return;
    // Power is read when a scroll starts from rest, not again for further wheel steps that join
    // it.
    if (scroll_segments.empty() && settings.battery_saver) refresh_power();
    // Segments may overlap; step_animation adds up their movements, so quick wheel steps run
    // together.
    scroll_segments.push_back(make_segment(now, delta, settings.scroll_speed, settings.scroll_easing));
}

void ViewerState::on_scroll_wheel(const WheelEvent& event, Instant now) {
    const float unit = event.in_lines ? kWheelLine : 1.0f;
    const Point d{event.delta.x * unit, event.delta.y * unit};
    if (event.control) {
        if (d.y == 0) return;
        // The two factors are reciprocals, so one step up and one step down return to the same
        // scale.
        const float factor = d.y > 0 ? kWheelZoomIn : kWheelZoomOut;
        set_zoom(factor * layout().scale, event.position);
        return;
    }
    Point move;
    // Turning the wheel up lowers the offset, hence the minus signs. Shift turns a purely vertical
    // movement sideways; an event with its own horizontal part keeps both axes.
    if (d.x != 0)
        move = {-d.x, -d.y};
    else if (d.y == 0)
        return;
    else if (event.shift)
        move = {-d.y, 0};
    else
        move = {0, -d.y};
    if (event.in_lines) {
        scroll_by(move, now);
        return;
    }
    // Pixel deltas are applied at once, without easing. They start from the offset on screen, so
    // the rest of a running animation is dropped.
    scroll_offset = {scroll_offset.x + move.x, scroll_offset.y + move.y};
    scroll_target = scroll_offset;
    stop_animations();
    const ViewLayout l = layout();
    clamp_scroll(l);
    if (l.page_count() > 0) current_page = current_page_at(l, scroll_offset.y);
}

// Pointer and offset are both kept from the press, so later moves are measured from there and
// rounding does not build up.
void ViewerState::begin_vertical_thumb_drag(float pointer_y) { vertical_thumb_drag = ThumbDrag{pointer_y, scroll_offset.y}; }

void ViewerState::begin_horizontal_thumb_drag(float pointer_x) {
    horizontal_thumb_drag = ThumbDrag{pointer_x, scroll_offset.x};
}

void ViewerState::drag_scroll_thumb(Point pointer) {
    const ViewLayout l = layout();
    float y = scroll_offset.y;
    if (vertical_thumb_drag) {
        const float thumb = thumb_geometry(l.usable_height, l.content_height, scroll_offset.y).length;
        // Pointer travel is scaled by scroll range over free track: with 600 usable, a thumb of
        // 100 and a range of 5000, moving 50 scrolls 500. The lower bound of 1 avoids dividing by
        // zero when the thumb fills the track.
        y = l.max_scroll_y() * (pointer.y - vertical_thumb_drag->pointer) / std::fmax(l.usable_height - thumb, 1.0f) +
            vertical_thumb_drag->scroll;
    }
    float x = scroll_offset.x;
    if (horizontal_thumb_drag) {
        const float thumb = thumb_geometry(l.usable_width, l.content_width, scroll_offset.x).length;
        x = (pointer.x - horizontal_thumb_drag->pointer) / std::fmax(l.usable_width - thumb, 1.0f) * l.max_scroll_x() +
            horizontal_thumb_drag->scroll;
    }
    stop_animations();
    scroll_offset = scroll_target = l.clamp_scroll({x, y});
    if (l.page_count() > 0) current_page = current_page_at(l, scroll_offset.y);
}

bool ViewerState::end_thumb_drags() {
    const bool was = vertical_thumb_drag || horizontal_thumb_drag;
    vertical_thumb_drag.reset();
    horizontal_thumb_drag.reset();
    return was;
}

void ViewerState::on_vertical_track_click(float pointer, ThumbGeometry thumb, Instant now) {
    if (pointer >= thumb.offset && pointer <= thumb.offset + thumb.length) return;
    // Less than a full viewport, so a strip of the old view stays visible: a height of 800 scrolls
    // by 720.
    const float step = kPageScrollShare * viewport.height;
    scroll_by({0, pointer < thumb.offset ? -step : step}, now);
}

void ViewerState::on_horizontal_track_click(float pointer, ThumbGeometry thumb, Instant now) {
    if (pointer >= thumb.offset && pointer <= thumb.offset + thumb.length) return;
    const float step = kPageScrollShare * viewport.width;
    scroll_by({pointer < thumb.offset ? -step : step, 0}, now);
}

bool ViewerState::step_animation(Instant now) {
    // While a far jump exists it alone moves the offset; segments are not advanced.
    if (far_jump) {
        step_far_jump(now);
        return far_jump.has_value();
    }
    for (auto& seg : scroll_segments) {
        // Progress is measured from the segment's start, and only what is new since the last step
        // is added. A delta of 100 at progress 0.3 and then 0.5 adds 30 and then 20, so irregular
        // frames do not change the total.
        const float p = segment_progress(seconds_between(seg.start, now), seg.duration, seg.easing);
        const Point moved{p * seg.delta.x, p * seg.delta.y};
        scroll_offset.x += moved.x - seg.applied.x;
        scroll_offset.y += moved.y - seg.applied.y;
        seg.applied = moved;
    }
    // Removal follows the loop above, so a segment that has run out still gets its last movement.
    std::erase_if(scroll_segments,
                  [&](const ScrollSegment& seg) { return seconds_between(seg.start, now) >= seg.duration; });
    if (!scroll_segments.empty() && (std::fabs(scroll_target.x - scroll_offset.x) >= 0.5f ||
                                     std::fabs(scroll_target.y - scroll_offset.y) >= 0.5f))
        return true;
    // Snapping to the target removes rounding left by the additions. It also runs when nothing was
    // animating, which is why offset and target must be set together elsewhere.
    scroll_offset = scroll_target;
    scroll_segments.clear();
    return false;
}

void ViewerState::step_far_jump(Instant now) {
    const FarJump& j = *far_jump;
    const float t = seconds_between(j.start, now);
    const float w = j.half_duration;
    // Each half lasts w. A zero w ends the jump here once t reaches zero, so the divisions below
    // do not see it.
    if (t >= 2 * w) {
        // This resets far_jump and leaves j dangling, so the function has to return straight away.
        finish_far_jump();
        return;
    }
    float y;
    if (t <= 0) {
        y = j.start_y;
    } else if (t < w) {
        // The first half moves away from start_y; the second is measured back from target_y with
        // the curve's argument running from 1 down to 0. The stretch between the two is skipped.
        y = j.start_y + j.direction * j.distance * far_jump_curve(t / w);
    } else {
        y = j.target_y - j.direction * j.distance * far_jump_curve(1 - (t - w) / w);
        // The page number changes halfway, when the view switches to the surroundings of the
        // target.
        current_page = j.target_page;
    }
    scroll_offset.y = y;
}

// --- Navigation ---

void ViewerState::go_to_page(std::uint64_t page, bool animate, Instant now) {
    // A page is reached in one of three ways: at once, by a smooth scroll when it is near, or by a
    // far jump that skips the pages between.
    const std::uint64_t n = page_count();
    if (n == 0) return;
    const std::uint64_t old = current_page;
    // A number past the end leads to the last page.
    page = std::min(page, n - 1);
    current_page = page;
    const ViewLayout l = layout();
    // A margin stays visible above the page, except where that would put the offset below zero.
    const float top = std::fmax(l.page_tops[page] - snap(kPageMargin, device_scale), 0.0f);

    if (!animate) {
        scroll_offset.y = top;
        scroll_target = {scroll_offset.x, top};
        stop_animations();
        // The top of a last page may lie beyond the greatest offset, so the position is clamped
        // afterwards.
        clamp_scroll(layout());
        return;
    }
    // With 800 usable, targets up to 2000 away are scrolled to.
    if (std::fabs(top - scroll_offset.y) <= 2.5f * l.usable_height) {
        stop_animations();
        const ViewLayout fresh = layout();
        // The offset is clamped first so that the segment's delta, taken from it, ends exactly on
        // the target.
        scroll_offset = fresh.clamp_scroll(scroll_offset);
        scroll_target = {scroll_offset.x, std::fmin(top, fresh.max_scroll_y())};
        start_smooth_scroll({0, scroll_target.y - scroll_offset.y}, now);
        return;
    }
    // The old page stays current until step_far_jump passes the halfway point.
    current_page = old;
    scroll_segments.clear();
    if (settings.battery_saver) refresh_power();
    const float y1 = std::fmin(l.max_scroll_y(), top);
    const float d = y1 - scroll_offset.y;
    if (d == 0) {
        scroll_offset.y = y1;
        scroll_target = {scroll_offset.x, y1};
        current_page = page;
        far_jump.reset();
        return;
    }
    // Each half covers half the way or 0.3 of the usable height, whichever is less: 10000 away
    // with 800 usable gives 240.
    float distance = std::fmin(std::fabs(d) * 0.5f, 0.3f * l.usable_height);
    if (std::isnan(distance)) distance = 0.3f * l.usable_height;
    scroll_target = {scroll_offset.x, y1};
    // The start is the offset of this moment, so a jump asked for during another one continues
    // from what is on screen.
    far_jump = FarJump{now,
                       page,
                       scroll_offset.y,
                       y1,
                       distance,
                       d > 0 ? 1.0f : -1.0f,
                       static_cast<float>(easing_frames(settings.scroll_easing)) * kFrameTime};
}

void ViewerState::next_page(Instant now) {
    if (current_page + 1 < page_count()) go_to_page(current_page + 1, true, now);
}

void ViewerState::previous_page(Instant now) {
    // The inner minimum covers a current page that lies beyond a page list that has since become
    // shorter.
    if (current_page > 0 && page_count() > 0) go_to_page(std::min(current_page - 1, page_count() - 1), true, now);
}

void ViewerState::first_page(Instant now) { go_to_page(0, true, now); }

void ViewerState::last_page(Instant now) {
    if (page_count() > 0) go_to_page(page_count() - 1, true, now);
}

void ViewerState::go_back(Instant now) {
    if (back_stack.empty() || page_count() == 0) return;
    const std::uint64_t page = back_stack.back();
    back_stack.pop_back();
    // The stacks are handled here instead of through go_to_named_page, which would clear the
    // forward stack that this step fills.
    forward_stack.push_back(current_page);
    go_to_page(page, true, now);
}

void ViewerState::go_forward(Instant now) {
    if (forward_stack.empty() || page_count() == 0) return;
    const std::uint64_t page = forward_stack.back();
    forward_stack.pop_back();
    back_stack.push_back(current_page);
    go_to_page(page, true, now);
}

bool ViewerState::record_history(std::uint64_t target) {
    if (target == current_page) return false;
    back_stack.push_back(current_page);
    // A new jump starts a new branch, so the pages ahead no longer follow from it.
    forward_stack.clear();
    return true;
}

void ViewerState::go_to_named_page(std::uint64_t target, Instant now) {
    if (record_history(target)) go_to_page(target, true, now);
}

PageEntry ViewerState::page_number_entered(std::string_view text, Instant now) {
    const auto target = parse_page_field(text, labels_, page_count());
    if (!target) {
        // Makes the next sync write the current page's label back over the rejected text.
        forget_page_sync();
        return PageEntry::Invalid;
    }
    if (*target == current_page) return PageEntry::Unchanged;
    go_to_named_page(*target, now);
    return PageEntry::Jumped;
}

void ViewerState::rotate_clockwise() {
    rotation = static_cast<std::uint8_t>((rotation + 1) % 4);
    forget_viewport_report();
    // An unanimated jump does not read the time, so an empty Instant will do. It puts the page's
    // top back in view under the new layout.
    go_to_page(current_page, false, Instant{});
}

void ViewerState::rotate_counter_clockwise() {
    // Adding 3 is a quarter turn back without going negative: 0 becomes 3.
    rotation = static_cast<std::uint8_t>((rotation + 3) % 4);
    forget_viewport_report();
    go_to_page(current_page, false, Instant{});
}

void ViewerState::toggle_page_layout() {
    page_layout = page_layout == PageLayout::Single ? PageLayout::Spread : PageLayout::Single;
    forget_viewport_report();
    go_to_page(current_page, false, Instant{});
}

void ViewerState::toggle_view_mode() {
    view_mode = view_mode == ViewMode::Continuous ? ViewMode::Single : ViewMode::Continuous;
}

void ViewerState::toggle_invert() {
    invert = !invert;
    forget_viewport_report();
}

// --- Toolbar fields ---

InputSync ViewerState::sync_page_input() {
    InputSync out;
    // Texts are produced only when they differ from the last ones written, so a field being typed
    // in is not overwritten on each sync.
    if (page_count() > 0) {
        std::string label = page_label(current_page);
        // Both are compared because two pages may share a label, and new labels may rename the
        // page already shown.
        if (synced_page_number != current_page + 1 || synced_page_text != label) {
            synced_page_number = current_page + 1;
            synced_page_text = label;
            out.page_text = std::move(label);
        }
    } else {
        synced_page_number.reset();
        // The field is emptied once; with nothing remembered, later calls leave it alone.
        if (synced_page_text) {
            synced_page_text.reset();
            out.page_text = std::string();
        }
    }
    // last_scale is set by layout() and begin_frame, so the percentage is that of the most recent
    // layout.
    const std::int32_t percent = zoom_percent(last_scale);
    if (synced_zoom_percent != percent) {
        synced_zoom_percent = percent;
        out.zoom_text = percent_text(percent);
    }
    return out;
}

void ViewerState::forget_page_sync() {
    synced_page_number.reset();
    synced_page_text.reset();
}

void ViewerState::forget_zoom_sync() { synced_zoom_percent.reset(); }

// --- Frame upkeep ---

FrameResult ViewerState::begin_frame(Size size, float scale, bool side_panel_changed, Instant now) {
    device_scale = scale;
    // At least 1 in each direction, so the layout is not given an empty viewport.
    size = {std::fmax(size.width, 1.0f), std::fmax(size.height, 1.0f)};
    const bool resized = std::fabs(size.width - viewport.width) > 0.01f ||
                         std::fabs(size.height - viewport.height) > 0.01f || side_panel_changed;
    if (resized && !pages_.empty()) {
        // Keep the page under the top edge in place, measured in points so
        // that the fit modes' new scale carries it along.
        const ViewLayout before = layout();
        const std::size_t page = row_lookup(before, scroll_offset.y);
        const float into = (scroll_offset.y - before.page_tops[page]) / before.scale;
        viewport = size;
        const ViewLayout after = layout();
        // Both layouts use the new device scale; only the viewport differs between them, which is
        // why it is assigned after the first.
        scroll_offset.y = std::fmax(after.page_tops[page] + into * after.scale, 0.0f);
        scroll_target = scroll_offset;
        stop_animations();
        current_page = current_page_at(after, scroll_offset.y);
    }
    viewport = size;

    // Overwrites the layout that the previous FrameResult refers to.
    layout_view_into(frame_layout_, layout_input(), viewport, device_scale);
    last_scale = frame_layout_.scale;
    FrameResult out{frame_layout_};
    // Clamping comes before the animation step, which may set the offset to the target and must
    // not land outside the new layout.
    clamp_scroll(out.layout);
    const bool running = step_animation(now);
    // Comparing with the last painted position also catches movement made between frames, such as
    // a thumb drag or pixel scrolling.
    out.moving = scroll_offset != painted_offset;
    painted_offset = scroll_offset;
    // A frame that moved asks for one more, so that after the movement ends a frame with moving
    // set to false follows.
    out.wants_frame = out.moving || running;
    // During a far jump the offset passes through pages that are not the destination, so
    // step_far_jump decides the current page instead.
    if (!far_jump && out.layout.page_count() > 0) current_page = current_page_at(out.layout, scroll_offset.y);
    return out;
}

FrameSource ViewerState::next_frame_source(bool wants_frame, bool battery_tick_pending) const {
    if (!wants_frame) return FrameSource::None;
    if (!settings.battery_saver || on_mains_power) return FrameSource::AnimationFrame;
    // One timer tick at a time: while one is pending, no further source is requested.
    return battery_tick_pending ? FrameSource::None : FrameSource::BatteryTimer;
}

// --- Report and painting ---

std::uint8_t ViewerState::effective_invert_strength() const {
    if (!invert) return 0;
    // A previewed strength takes precedence and is used as given; the bounds of 60 and 100 apply
    // to the stored setting.
    if (invert_override) return *invert_override;
    return std::clamp<std::uint8_t>(settings.invert_strength, 60, 100);
}

PageRange ViewerState::visible_range(const ViewLayout& l) const {
    return viewer::visible_range(l, scroll_offset.y, view_mode, current_page);
}

std::optional<ViewportReport> ViewerState::report_viewport(const ViewLayout& l, PageRange thumbnails) {
    if (l.page_count() == 0) return std::nullopt;
    const PageRange visible = visible_range(l);
    std::optional<std::uint64_t> jump_target;
    if (far_jump) jump_target = far_jump->target_page;
    ViewportReport report{wanted_tiles(l, visible, scroll_offset),
                          report_range(visible, l.page_count(), jump_target),
                          thumbnails,
                          l.scale * l.device_scale,
                          rotation,
                          effective_invert_strength()};
    // A returned report counts as sent from here on, so the caller has to deliver it; an equal one
    // is held back until forget_viewport_report is called.
    if (last_viewport_report && same_report(*last_viewport_report, report)) return std::nullopt;
    last_viewport_report = report;
    return report;
}

PaintView ViewerState::paint_view(const ViewLayout& l, bool moving) const {
    return {l, visible_range(l), scroll_offset, moving, rotation, effective_invert_strength()};
}

std::optional<std::uint64_t> ViewerState::schedule_invert_refresh() {
    if (!invert) return std::nullopt;
    // A new number makes refreshes scheduled earlier stale, so of several quick changes only the
    // last takes effect.
    return ++invert_generation;
}

bool ViewerState::apply_invert_refresh(std::uint64_t generation, std::uint8_t strength) {
    // After generations 5 and 6 were handed out, a refresh carrying 5 is ignored. An absent
    // override equals no strength, so a first preview passes the second test.
    if (generation != invert_generation || invert_override == strength) return false;
    invert_override = strength;
    forget_viewport_report();
    return true;
}

bool ViewerState::end_invert_preview() {
    // Counted up even when no strength is previewed, since a scheduled refresh may still be
    // waiting.
    ++invert_generation;
    if (!invert_override) return false;
    invert_override.reset();
    forget_viewport_report();
    return true;
}

}  // namespace viewer
