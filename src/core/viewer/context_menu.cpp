/*
 * Builds the page menu from a set of flags; the entry list is empty exactly when page_menu_wanted
 * is false, so the two must change together.
 */
#include "core/viewer/context_menu.h"

namespace viewer {

bool page_menu_wanted(const PageMenuFlags& flags) { return flags.has_pages || flags.has_selection; }

std::vector<PageMenuEntry> page_menu_entries(const PageMenuFlags& flags) {
    std::vector<PageMenuEntry> entries;
    if (flags.has_selection) entries.push_back(PageMenuEntry::Copy);
    if (!flags.has_pages) return entries;
    entries.push_back(flags.page_bookmarked ? PageMenuEntry::RemoveBookmark : PageMenuEntry::AddBookmark);
    entries.push_back(PageMenuEntry::SetLastRead);
    return entries;
}

}  // namespace viewer
