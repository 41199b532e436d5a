#pragma once
// The viewer's search without any UI toolkit: the query and its options,
// the regular-expression check, stepping through the hits (waiting at the
// end while the search runs, wrapping once it is done), keeping the current
// hit on its text while hits arrive out of order, scrolling a hit into view,
// the status, and when the hit list comes forward or goes. Typing never
// searches; the bar calls run_search on Enter. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/viewer/geometry.h"
#include "core/viewer/page_layout.h"
#include "core/viewer/viewer_state.h"

namespace viewer {

// The text and the three options of one search; whole word is already off
// under a regular expression.
struct SearchRequest {
    std::string text;
    bool match_case = false;
    bool whole_word = false;
    bool regex = false;
    bool operator==(const SearchRequest&) const = default;
};

// What the search reads of the model's hits (kept sorted by page) and asks
// of the model and the settings. Implemented by the view; tests fake it.
class SearchPort {
public:
    virtual ~SearchPort() = default;
    virtual std::uint64_t hit_count() const = 0;
    virtual bool search_done() const = 0;
    virtual std::uint64_t hit_page(std::uint64_t hit) const = 0;
    // The index of the first hit on `page` or a later one; hit_count() when
    // none. By bisection over hit_page unless the hits know it faster.
    virtual std::uint64_t first_hit_from_page(std::uint64_t page) const;
    virtual std::size_t hit_rect_count(std::uint64_t hit) const = 0;
    // In page space: points, y up, the page's own rotation not applied.
    virtual Rect hit_rect(std::uint64_t hit, std::size_t index) const = 0;
    // Compiled with the render thread's builder and thrown away.
    virtual bool regex_compiles(std::string_view pattern, bool match_case) const = 0;
    virtual void start_search(const SearchRequest& request, std::uint64_t start_page) = 0;
    virtual void clear_search() = 0;
    // The document's search history: added to in memory, written when the bar closes.
    virtual void remember_search(const std::string& text) = 0;
    virtual void persist_searches() = 0;
};

enum class SearchStatusKind { None, Searching, NotFound, Hits, HitsSearching };

// The status line's parts; the UI picks the words. Position is 1-based, 0
// without a current hit.
struct SearchStatus {
    SearchStatusKind kind = SearchStatusKind::None;
    std::uint64_t position = 0;
    std::uint64_t total = 0;
    bool operator==(const SearchStatus&) const = default;
};

// What a frame asks of the side panel's hit list.
enum class HitListChange { None, Raise, Remove };

// The hit's top edge sits this share of the viewport below the page area's top.
inline constexpr float kHitScrollShare = 0.35f;

// The top edge of a hit in content coordinates (every rotation); none for
// a hit without rectangles or a page without layout or size.
std::optional<float> hit_top(const SearchPort& hits, std::uint64_t hit, const ViewLayout& layout,
                             std::span<const PageSize> pages, std::uint8_t rotation);

class SearchController {
public:
    // Non-owning: both must outlive the controller.
    SearchController(SearchPort& port, ViewerState& state);

    // The bar. Opening needs pages; closing writes the history, clears the
    // search and its error (options stay) and is true when the bar was open.
    bool open_bar(bool has_pages);
    bool close_bar();
    bool bar_open() const { return bar_open_; }

    // Enter in the field: a new search, or the next hit when it is the current query.
    void run_search(std::string_view field_text);
    // After an option change: always a new search, with the running text or the field's.
    void rerun_search(std::string_view field_text);
    void toggle_match_case(std::string_view field_text);
    // Ignored under a regular expression; false then.
    bool toggle_whole_word(std::string_view field_text);
    void toggle_regex(std::string_view field_text);
    void find_next(std::string_view field_text);
    void find_previous(std::string_view field_text);
    // Makes the hit current and scrolls its top edge to 35 % of the viewport.
    void scroll_to_hit(std::uint64_t hit);
    // Another document, or the same one reloaded: the run ends (the model
    // drops its hits itself); text, options and the bar stay.
    void end_run();

    // Once per frame, before the layout: takes the model's hit count and
    // state, finds the current hit again, settles a waiting step, picks the
    // first hit from the view. `hit_list_open`: the hit list is in the side panel.
    HitListChange frame(bool hit_list_open);

    SearchStatus status() const;
    // The hit list opened or closed by the user; a wanted list comes
    // forward once per search with hits.
    void set_hit_list_wanted(bool wanted) { hit_list_wanted_ = wanted; }
    bool hit_list_wanted() const { return hit_list_wanted_; }

    bool match_case() const { return match_case_; }
    bool whole_word() const { return whole_word_; }
    bool regex() const { return regex_; }
    bool regex_error() const { return regex_error_; }
    const std::optional<SearchRequest>& last_query() const { return last_query_; }
    std::optional<std::uint64_t> current_hit() const { return current_hit_; }
    bool jump_pending() const { return jump_pending_; }
    std::uint64_t hit_count() const { return hit_count_; }
    bool search_done() const { return search_done_; }
    // The first hit from the view, forward or backward; none while the
    // search may still find one.
    std::optional<std::uint64_t> next_hit_from_view() const;
    std::optional<std::uint64_t> previous_hit_from_view() const;
    bool hit_in_view(std::uint64_t hit) const;

private:
    SearchRequest request_for(std::string text) const;
    bool check_regex(const SearchRequest& request);
    void start(SearchRequest request);
    void reset_search();
    void clear_run();
    void clear_jump() { jump_pending_ = jump_backwards_ = false; }
    bool in_view(std::uint64_t hit, const ViewLayout& layout) const;
    // The pages that reach into the viewport, the only ones whose hits can
    // be in view; none without pages.
    std::optional<PageRange> pages_in_view(const ViewLayout& layout) const;
    // The index of the k-th hit on a page, if there is one.
    std::optional<std::uint64_t> hit_on_page(std::uint64_t page, std::uint64_t k) const;

    SearchPort& port_;
    ViewerState& state_;
    bool bar_open_ = false;
    bool match_case_ = false;
    bool whole_word_ = false;
    bool regex_ = false;
    bool regex_error_ = false;
    std::optional<SearchRequest> last_query_;
    std::optional<std::uint64_t> current_hit_;
    // Page and how many hits on it come before the current one.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> anchor_;
    bool jump_pending_ = false;
    bool jump_backwards_ = false;
    std::uint64_t hit_count_ = 0;
    bool search_done_ = true;
    bool hit_list_wanted_ = false;
    bool hits_auto_shown_ = false;
};

// The keyboard highlight of a list popup with an action button after its n
// entries (position n): stepped with wrapping over n + 1 positions, nothing
// without entries.
std::optional<std::size_t> step_list_highlight(std::optional<std::size_t> highlight, std::size_t entries,
                                               bool forward);
// After an entry was removed, `remaining` left: never past the last entry,
// none when the list is empty.
std::optional<std::size_t> highlight_after_remove(std::optional<std::size_t> highlight, std::size_t remaining);

}  // namespace viewer
