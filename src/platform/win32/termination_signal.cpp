#include "platform/termination_signal.h"

namespace platform {

// Windows ends a session through window messages, which the framework handles.
int termination_signal_fd() { return -1; }

void clear_termination_signal() {}

}  // namespace platform
