/*
 * Turns the search field's text and the option toggles into requests to the SearchPort, and moves
 * the view from hit to hit. Hits may still be arriving while the user steps through them, so start
 * only sends the request, and frame must be called repeatedly to take over new counts, keep the
 * current hit in place and finish jumps that had to wait. Looking up hits by page relies on the
 * port keeping them sorted by page. Scrolling writes straight into the shared ViewerState, which
 * also decides where a search without a current hit begins.
 */
#include "core/viewer/search_controller.h"

#include <algorithm>
#include <cmath>

#include "core/viewer/page_input.h"

namespace viewer {

std::optional<float> hit_top(const SearchPort& hits, std::uint64_t hit, const ViewLayout& layout,
                             std::span<const PageSize> pages, std::uint8_t rotation) {
    // No value comes back for an unknown hit, a page outside the layout or a hit without
    // rectangles. scroll_to_hit then falls back to the page's top, and in_view counts the hit as
    // not visible.
    if (hit >= hits.hit_count()) return std::nullopt;
    const std::uint64_t page = hits.hit_page(hit);
    if (page >= layout.page_count() || page >= pages.size()) return std::nullopt;
    const std::size_t count = hits.hit_rect_count(hit);
    if (count == 0) return std::nullopt;
    const float w = pages[page].width;
    const float h = pages[page].height;
    const bool sideways = rotation % 4 == 1 || rotation % 4 == 3;
    // The highest point of the rotated hit, measured upwards from the rotated page's bottom.
    float highest = -INFINITY;
    for (std::size_t k = 0; k < count; ++k) {
        const Rect r = hits.hit_rect(hit, k);
        float u = 0;
        // The same turns as in page_rect_to_view, keeping only the upward coordinate. Both edges
        // are tried because a turn can swap which one is higher.
        switch (rotation % 4) {
            case 0: u = std::max(r.top, r.bottom); break;
            case 1: u = std::max(w - r.left, w - r.right); break;
            case 2: u = std::max(h - r.top, h - r.bottom); break;
            default: u = std::max(r.left, r.right); break;
        }
        highest = std::max(highest, u);
    }
    const float height = sideways ? w : h;
    // Flips to a downward position in the document: page top 1000, height 800, highest point 700
    // and scale 2 give 1200.
    return layout.page_tops[page] + (height - highest) * layout.scale;
}

std::uint64_t SearchPort::first_hit_from_page(std::uint64_t page) const {
    // Bisects for the first hit whose page is not below the given one, and returns hit_count()
    // when there is none. For hits on pages 0, 2, 2 and 5, page 2 gives 1, page 3 gives 3 and page
    // 6 gives 4.
    std::uint64_t lo = 0, hi = hit_count();
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (hit_page(mid) < page)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

SearchController::SearchController(SearchPort& port, ViewerState& state) : port_(port), state_(state) {}

bool SearchController::open_bar(bool has_pages) {
    if (!has_pages) return false;
    bar_open_ = true;
    return true;
}

bool SearchController::close_bar() {
    if (!bar_open_) return false;
    bar_open_ = false;
    port_.persist_searches();
    regex_error_ = false;
    reset_search();
    return true;
}

SearchRequest SearchController::request_for(std::string text) const {
    // A regex request leaves whole word out, but whole_word_ keeps its value and applies again
    // once regex is switched off.
    return {std::move(text), match_case_, whole_word_ && !regex_, regex_};
}

bool SearchController::check_regex(const SearchRequest& request) {
    if (!request.regex || port_.regex_compiles(request.text, request.match_case)) {
        regex_error_ = false;
        return true;
    }
    // A pattern that does not compile also ends the running search, so no old hits stay beside the
    // error. Callers must stop when this returns false.
    regex_error_ = true;
    reset_search();
    return false;
}

void SearchController::run_search(std::string_view field_text) {
    const std::string_view text = trim_space(field_text);
    if (text.empty()) {
        regex_error_ = false;
        reset_search();
        return;
    }
    SearchRequest request = request_for(std::string(text));
    if (!check_regex(request)) return;
    port_.remember_search(request.text);
    // The comparison covers the options as well as the text: repeating an unchanged request steps
    // to the next hit, while a changed option starts a new search.
    if (last_query_ == request) {
        find_next(field_text);
        return;
    }
    start(std::move(request));
}

void SearchController::rerun_search(std::string_view field_text) {
    // The text of the last search wins over the field, so toggling an option does not pick up
    // unfinished typing. The field counts only when no search is active, for instance after a
    // regex error has reset it.
    std::string text = last_query_ ? last_query_->text : std::string(trim_space(field_text));
    if (text.empty()) return;
    SearchRequest request = request_for(std::move(text));
    if (!check_regex(request)) return;
    port_.remember_search(request.text);
    start(std::move(request));
}

void SearchController::toggle_match_case(std::string_view field_text) {
    match_case_ = !match_case_;
    rerun_search(field_text);
}

bool SearchController::toggle_whole_word(std::string_view field_text) {
    if (regex_) return false;
    whole_word_ = !whole_word_;
    rerun_search(field_text);
    return true;
}

void SearchController::toggle_regex(std::string_view field_text) {
    regex_ = !regex_;
    // Cleared here because rerun_search returns before its own check when there is no text.
    if (!regex_) regex_error_ = false;
    rerun_search(field_text);
}

void SearchController::clear_run() {
    current_hit_.reset();
    anchor_.reset();
    clear_jump();
    hits_auto_shown_ = false;
}

void SearchController::start(SearchRequest request) {
    last_query_ = request;
    clear_run();
    // Set here and not read from the port, so status reports Searching until the next frame takes
    // over the real values.
    hit_count_ = 0;
    search_done_ = false;
    port_.start_search(request, state_.current_page);
}

void SearchController::reset_search() {
    // end_run resets only the controller's own state; the port's hits have to be cleared
    // separately.
    end_run();
    port_.clear_search();
}

void SearchController::end_run() {
    last_query_.reset();
    clear_run();
    hit_count_ = 0;
    search_done_ = true;
}

void SearchController::find_next(std::string_view field_text) {
    if (!last_query_) {
        rerun_search(field_text);
        return;
    }
    // Asks the port directly, since hit_count_ is only as fresh as the last frame.
    const std::uint64_t n = port_.hit_count();
    if (n == 0) return;
    std::uint64_t target = 0;
    if (current_hit_) {
        target = *current_hit_ + 1;
        if (target >= n) {
            // Beyond the last known hit, more may still come, so the wrap to hit 0 waits for frame
            // to see the search finished.
            if (!port_.search_done()) {
                jump_pending_ = true;
                jump_backwards_ = false;
                return;
            }
            target = 0;
        }
    } else if (const auto first = next_hit_from_view()) {
        target = *first;
    } else {
        // Hits exist, but none in view or on a later page, and the search still runs. With no
        // current hit set, frame goes on looking.
        clear_jump();
        return;
    }
    clear_jump();
    scroll_to_hit(target);
}

void SearchController::find_previous(std::string_view field_text) {
    if (!last_query_) {
        rerun_search(field_text);
        return;
    }
    const std::uint64_t n = port_.hit_count();
    if (n == 0) return;
    std::uint64_t target = 0;
    if (current_hit_) {
        if (*current_hit_ > 0) {
            // The second bound matters when the count has dropped below the current hit: current 7
            // with 4 hits left gives 3.
            target = std::min(*current_hit_ - 1, n - 1);
        } else if (!port_.search_done()) {
            jump_pending_ = true;
            jump_backwards_ = true;
            return;
        } else {
            target = n - 1;
        }
    } else if (const auto last = previous_hit_from_view()) {
        target = *last;
    } else {
        // The hit chosen once hits arrive is then looked for backwards.
        jump_pending_ = false;
        jump_backwards_ = true;
        return;
    }
    clear_jump();
    scroll_to_hit(target);
}

void SearchController::scroll_to_hit(std::uint64_t hit) {
    if (hit >= port_.hit_count()) return;
    const std::uint64_t page = port_.hit_page(hit);
    current_hit_ = hit;
    // Remembers the hit as page and position on that page, because its index shifts when hits on
    // earlier pages arrive. If hit 5 is the second on page 3, the anchor is (3, 1); four new hits
    // on page 1 move it to index 9, where frame finds it again.
    anchor_ = std::pair{page, hit - std::min(port_.first_hit_from_page(page), hit)};
    const ViewLayout layout = state_.layout();
    if (page < layout.page_count()) {
        const float top = hit_top(port_, hit, layout, state_.pages(), state_.rotation).value_or(layout.page_tops[page]);
        const float y = std::max(top - kHitScrollShare * state_.viewport.height, 0.0f);
        // Offset and target are set together and running movements are dropped, or an older
        // animation would carry the view away from the hit.
        state_.scroll_offset.y = y;
        state_.scroll_target = {state_.scroll_offset.x, y};
        state_.scroll_segments.clear();
        state_.far_jump.reset();
    }
    state_.current_page = page;
}

bool SearchController::in_view(std::uint64_t hit, const ViewLayout& layout) const {
    const auto y = hit_top(port_, hit, layout, state_.pages(), state_.rotation);
    if (!y) return false;
    const float scroll = state_.scroll_offset.y;
    // Only the hit's top edge counts, so a hit that starts above the viewport is not in view even
    // if its lower part shows.
    return scroll <= *y && *y <= scroll + state_.viewport.height;
}

bool SearchController::hit_in_view(std::uint64_t hit) const {
    const ViewLayout layout = state_.layout_for(state_.viewport);
    return in_view(hit, layout);
}

std::optional<PageRange> SearchController::pages_in_view(const ViewLayout& layout) const {
    if (layout.page_count() == 0) return std::nullopt;
    // A hit's top lies on its page: from the row under the viewport's top
    // down to the last page starting above its bottom.
    const float bottom = state_.scroll_offset.y + state_.viewport.height;
    const std::uint64_t first = row_lookup(layout, state_.scroll_offset.y);
    const auto end = std::upper_bound(layout.page_tops.begin() + static_cast<std::ptrdiff_t>(first),
                                      layout.page_tops.end(), bottom);
    const auto last = static_cast<std::uint64_t>(end - layout.page_tops.begin());
    // last is exclusive up to here. With page tops 0, 1000 and 2000, first 1 and bottom 2100 it is
    // 3, giving pages 1 to 2. If even the first page starts below the bottom, that page alone is
    // returned.
    if (last <= first) return PageRange{first, first};
    return PageRange{first, last - 1};
}

// The hits are sorted by page, so every step below is a bisection or a walk
// over the hits of the pages in view, never over all hits.
std::optional<std::uint64_t> SearchController::next_hit_from_view() const {
    const std::uint64_t n = port_.hit_count();
    if (n == 0) return std::nullopt;
    const ViewLayout layout = state_.layout_for(state_.viewport);
    // Hits in view come first, in hit order, then the first one on a page after the current page,
    // and only then the wrap to the start.
    if (const auto pages = pages_in_view(layout)) {
        const std::uint64_t end = port_.first_hit_from_page(pages->last + 1);
        for (std::uint64_t i = port_.first_hit_from_page(pages->first); i < end; ++i)
            if (in_view(i, layout)) return i;
    }
    const std::uint64_t c = state_.current_page;
    if (const std::uint64_t after = port_.first_hit_from_page(c + 1); after < n) return after;
    // While the search runs, a later hit may still turn up, so wrapping now would be too early.
    if (!port_.search_done()) return std::nullopt;
    // The first hit before the current page, else the first of all: hit 0 either way.
    return 0;
}

std::optional<std::uint64_t> SearchController::previous_hit_from_view() const {
    const std::uint64_t n = port_.hit_count();
    if (n == 0) return std::nullopt;
    const ViewLayout layout = state_.layout_for(state_.viewport);
    if (const auto pages = pages_in_view(layout)) {
        const std::uint64_t begin = port_.first_hit_from_page(pages->first);
        // The test compares before it decrements, so the unsigned index cannot run below begin:
        // with begin 2 and an end of 5 the body sees 4, 3 and 2.
        for (std::uint64_t i = port_.first_hit_from_page(pages->last + 1); i-- > begin;)
            if (in_view(i, layout)) return i;
    }
    const std::uint64_t c = state_.current_page;
    if (const std::uint64_t before = port_.first_hit_from_page(c); before > 0) return before - 1;
    if (!port_.search_done()) return std::nullopt;
    // The last hit after the current page, else the last of all: hit n - 1 either way.
    return n - 1;
}

std::optional<std::uint64_t> SearchController::hit_on_page(std::uint64_t page, std::uint64_t k) const {
    const std::uint64_t first = port_.first_hit_from_page(page);
    const std::uint64_t index = first + k;
    // The first test catches overflow in first + k, and the last one a k beyond the hits of this
    // page.
    if (index < first || index >= port_.hit_count() || port_.hit_page(index) != page) return std::nullopt;
    return index;
}

HitListChange SearchController::frame(bool hit_list_open) {
    hit_count_ = port_.hit_count();
    search_done_ = port_.search_done();
    const std::uint64_t n = hit_count_;
    // Has to come before the jump logic, which compares current_hit_ with the new count. If the
    // anchored hit is not found, the old index stays.
    if (anchor_)
        if (const auto found = hit_on_page(anchor_->first, anchor_->second)) current_hit_ = found;

    if (jump_pending_) {
        // A jump goes on waiting only while the current hit is still the outermost one: hit 0 when
        // going backwards, the last hit when going forwards.
        const bool waits = jump_backwards_ ? current_hit_ == std::uint64_t{0}
                                           : (n > 0 && current_hit_ && *current_hit_ + 1 == n) ||
                                                 (n == 0 && !current_hit_);
        if (!waits) clear_jump();
    }
    if (n > 0 && bar_open_) {
        if (jump_pending_) {
            // Only a finished search tells which hit is really the last, so the wrap happens here
            // and not earlier.
            if (search_done_) {
                const std::uint64_t target = jump_backwards_ ? n - 1 : 0;
                clear_jump();
                scroll_to_hit(target);
            }
        } else if (!current_hit_) {
            // Tried again on later frames until a hit is found. The direction is the one
            // find_previous may have left behind when it had no target.
            const auto first = jump_backwards_ ? previous_hit_from_view() : next_hit_from_view();
            if (first) {
                jump_pending_ = false;
                scroll_to_hit(*first);
            }
        }
    }

    // Raise is returned once per run; clear_run resets the flag for the next search.
    if (n > 0 && bar_open_ && hit_list_wanted_ && !hits_auto_shown_) {
        hits_auto_shown_ = true;
        return HitListChange::Raise;
    }
    // Only a finished search takes the list away; without one it may stay open, empty.
    if (last_query_ && search_done_ && n == 0 && hit_list_open) return HitListChange::Remove;
    return HitListChange::None;
}

SearchStatus SearchController::status() const {
    if (!last_query_) return {};
    if (hit_count_ == 0) return {search_done_ ? SearchStatusKind::NotFound : SearchStatusKind::Searching, 0, 0};
    // Hit numbers start at 1 here, and 0 means no current hit: index 0 of 12 hits is reported as 1
    // and 12.
    return {search_done_ ? SearchStatusKind::Hits : SearchStatusKind::HitsSearching,
            current_hit_ ? *current_hit_ + 1 : 0, hit_count_};
}

std::optional<std::size_t> step_list_highlight(std::optional<std::size_t> highlight, std::size_t entries,
                                               bool forward) {
    if (entries == 0) return highlight;
    // The ring has one extra position after the last entry. With 3 entries, forward goes 2, 3, 0
    // and backward goes from 0 to 3. A highlight beyond the ring is first pulled back to that
    // extra position.
    const std::size_t positions = entries + 1;
    if (!highlight) return forward ? 0 : entries;
    const std::size_t at = std::min(*highlight, entries);
    return forward ? (at + 1) % positions : (at + positions - 1) % positions;
}

std::optional<std::size_t> highlight_after_remove(std::optional<std::size_t> highlight, std::size_t remaining) {
    if (!highlight) return std::nullopt;
    if (remaining == 0) return std::nullopt;
    // The index stays, so it now points at the entry that moved up. If the last one went, it steps
    // back: highlight 4 with 4 remaining gives 3.
    return std::min(*highlight, remaining - 1);
}

}  // namespace viewer
