#pragma once
// Termination requests from the system (a logout, `kill`, Ctrl+C), turned
// into something an event loop can watch.

namespace platform {

// A descriptor that becomes readable once SIGTERM or SIGINT arrives; -1 where
// the system has no such signals or they cannot be caught. Set up once.
int termination_signal_fd();

// Reads away what the signals wrote, so the descriptor is quiet again.
void clear_termination_signal();

}  // namespace platform
