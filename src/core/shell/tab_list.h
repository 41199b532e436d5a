#pragma once
// The window's tabs as ids in display order, with the active one and each
// tab's opener: the index arithmetic of choosing, closing, switching and
// reordering, kept apart from the widgets that mirror it. Not thread-safe;
// the UI thread owns it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/util/paths.h"

namespace shell {

// A tab is found again by this id, never by a position remembered from
// before the list changed.
using TabId = std::uint64_t;

// Where a path goes: a tab that shows it already, the requesting tab, or a new tab.
struct OpenChoice {
    enum class Kind { Activate, OpenInRequester, NewTab };
    Kind kind = Kind::NewTab;
    std::size_t index = 0;  // the tab for Activate and OpenInRequester
    bool operator==(const OpenChoice&) const = default;
};

// `shown` holds each tab's path in tab order (none for an empty tab);
// `requester_empty` tells whether the asking tab shows no document.
// A requester that is not among the tabs never takes the file.
OpenChoice choose_tab(const std::vector<std::optional<std::string>>& shown, std::string_view path,
                      std::optional<std::size_t> requester, bool requester_empty,
                      util::PathStyle style = util::native_path_style());

class TabList {
public:
    // Makes the id of a fresh empty tab, for when the last tab closes.
    using MakeTab = std::function<TabId()>;

    explicit TabList(TabId first) : tabs_{{first, std::nullopt}} {}

    std::size_t size() const { return tabs_.size(); }
    std::size_t active() const { return active_; }
    TabId active_id() const { return tabs_[active_].id; }
    TabId id(std::size_t index) const { return tabs_.at(index).id; }
    std::optional<TabId> opener(std::size_t index) const { return tabs_.at(index).opener; }
    std::optional<std::size_t> index_of(TabId id) const;
    std::vector<TabId> ids() const;

    // Appends a tab and makes it active.
    void append(TabId id, std::optional<TabId> opener);
    // False, and nothing changes, for an index out of range.
    bool activate(std::size_t index);
    // Wrap at both ends; false with fewer than two tabs.
    bool next();
    bool prev();

    // Removes the tab; the same tab stays active when one before it goes,
    // else its right-hand neighbour, or the new last tab. The last tab is
    // replaced by a fresh one from `make`. False for an index out of range.
    bool close(std::size_t index, const MakeTab& make);
    // Closes the sender's tab when it has an opener and no document, then
    // activates the opener's tab if it still has one. True when it closed.
    bool close_if_empty(TabId sender, bool sender_has_document, const MakeTab& make);
    // The moved tab ends at `to`; the active tab stays the same tab. False
    // when from equals to or either is out of range.
    bool move(std::size_t from, std::size_t to);

private:
    struct Entry {
        TabId id;
        std::optional<TabId> opener;
    };
    std::vector<Entry> tabs_;
    std::size_t active_ = 0;
};

// Where a tab dropped on the free part of the row goes: the end.
inline std::size_t drop_at_end_index(std::size_t count) { return count == 0 ? 0 : count - 1; }

// The edge of a tab that shows the accent while a tab is dragged over it.
enum class DropEdge { None, Left, Right };
inline DropEdge drop_edge(std::size_t dragged, std::size_t target) {
    if (dragged > target) return DropEdge::Left;
    if (dragged < target) return DropEdge::Right;
    return DropEdge::None;
}

}  // namespace shell
