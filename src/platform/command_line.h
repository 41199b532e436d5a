#pragma once
// The process's arguments as the system splits its command line, as UTF-8.

#include <string>
#include <vector>

namespace platform {

// Without the program itself. `argv` is what main received; Windows reads the
// wide command line instead, since argv there is in the ANSI code page.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace platform
