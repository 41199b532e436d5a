#pragma once
// The page area's right-click menu: which entries it holds, decided from a
// snapshot taken at the click.

#include <vector>

namespace viewer {

struct PageMenuFlags {
    bool has_selection = false;   // a selection that selects something
    bool has_pages = false;
    bool page_bookmarked = false;  // the current page, not the one clicked
};

enum class PageMenuEntry { Copy, AddBookmark, RemoveBookmark, SetLastRead };

// Without pages and without a selection there is no menu at all.
bool page_menu_wanted(const PageMenuFlags& flags);
std::vector<PageMenuEntry> page_menu_entries(const PageMenuFlags& flags);

}  // namespace viewer
