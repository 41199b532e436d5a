#pragma once

namespace ui::app {

// SIGTERM and SIGINT quit through the event loop, so the quit hooks run.
void quit_on_termination_signals();

}  // namespace ui::app
