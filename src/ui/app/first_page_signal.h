#pragma once
// For the start-up measure: with TARVOK_FIRST_PAGE_FD set in the environment,
// one line "first-page <peak RSS in KiB>" goes to that file descriptor once
// the view has painted page tiles for the first time (see
// MainView::first_tiles_painted). Nothing otherwise.

namespace ui::viewer {
class MainView;
}

namespace ui::app {

void signal_first_page_drawn(ui::viewer::MainView& view);

}  // namespace ui::app
