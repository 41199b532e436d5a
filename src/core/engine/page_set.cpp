/*
 * Stores page indexes as a map from the first page of each run to its last. All insertions go
 * through insert_run, which merges runs that overlap or touch, so at least one absent page lies
 * between two neighbours. The lookups depend on that: upper_bound and one step back reach the only
 * run that can hold a given page.
 */
#include "core/engine/page_set.h"

#include <algorithm>
#include <iterator>

namespace engine {

PageSet::PageSet(std::initializer_list<std::uint64_t> pages) {
    for (const auto page : pages) insert(page);
}

PageSet::PageSet(const std::set<std::uint64_t>& pages) {
    for (const auto page : pages) insert(page);
}

void PageSet::insert(std::uint64_t page) { insert_run(page, page); }

void PageSet::insert_run(std::uint64_t first, std::uint64_t last) {
    // Swallow every run that overlaps or touches [first, last].
    auto it = runs_.upper_bound(first);
    if (it != runs_.begin()) {
        auto prev = std::prev(it);
        // With [3, 5] stored, inserting 6 extends that run to [3, 6]. The + 1 can't overflow, as
        // it is reached only when prev->second is below first.
        if (prev->second >= first || prev->second + 1 == first) it = prev;
    }
    // UINT64_MAX is tested apart because last + 1 would wrap to 0.
    while (it != runs_.end() && (last == UINT64_MAX || it->first <= last + 1)) {
        first = std::min(first, it->first);
        last = std::max(last, it->second);
        it = runs_.erase(it);
    }
    runs_.emplace(first, last);
}

bool PageSet::contains(std::uint64_t page) const {
    auto next = runs_.upper_bound(page);
    return next != runs_.begin() && std::prev(next)->second >= page;
}

std::uint64_t PageSet::size() const {
    std::uint64_t n = 0;
    for (const auto& [first, last] : runs_) n += last - first + 1;
    return n;
}

std::optional<std::uint64_t> PageSet::first_missing(std::uint64_t first, std::uint64_t last) const {
    if (first > last) return std::nullopt;
    auto next = runs_.upper_bound(first);
    if (next == runs_.begin()) return first;
    const std::uint64_t run_last = std::prev(next)->second;
    if (run_last < first) return first;
    // Runs never touch, so the page after a run is not in the set.
    if (run_last >= last) return std::nullopt;
    return run_last + 1;
}

void PageSet::keep_within(PageRange a, PageRange b) {
    PageSet kept;
    for (const PageRange range : {a, b}) {
        if (range.empty()) continue;
        auto it = runs_.upper_bound(range.first);
        // The run before may reach into the range; if it doesn't, lo exceeds hi and it is skipped.
        if (it != runs_.begin()) --it;
        for (; it != runs_.end() && it->first <= range.last; ++it) {
            const std::uint64_t lo = std::max(it->first, range.first);
            const std::uint64_t hi = std::min(it->second, range.last);
            // Pages that lie in both ranges are inserted twice and merged.
            if (lo <= hi) kept.insert_run(lo, hi);
        }
    }
    runs_.swap(kept.runs_);
}

}  // namespace engine
