/*
 * Turns argv into strings, leaving out argv[0], the program's own name.
 */
#include "platform/command_line.h"

namespace platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

}  // namespace platform
