#pragma once
// A set of page indexes kept as runs of consecutive pages, so that finding
// the first page of a range that is not in it stays cheap however many
// pages are done.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>

#include "core/engine/records.h"

namespace engine {

class PageSet {
public:
    PageSet() = default;
    PageSet(std::initializer_list<std::uint64_t> pages);
    PageSet(const std::set<std::uint64_t>& pages);  // NOLINT: a plain set converts

    void insert(std::uint64_t page);
    bool contains(std::uint64_t page) const;
    bool empty() const { return runs_.empty(); }
    void clear() { runs_.clear(); }
    std::uint64_t size() const;

    // The lowest page of [first, last] not in the set.
    std::optional<std::uint64_t> first_missing(std::uint64_t first, std::uint64_t last) const;

    // Keeps only the pages inside `a` or `b`.
    void keep_within(PageRange a, PageRange b = PageRange::none());

private:
    void insert_run(std::uint64_t first, std::uint64_t last);

    std::map<std::uint64_t, std::uint64_t> runs_;  // first -> last, disjoint and not touching
};

}  // namespace engine
