/*
 * Puts a failed file operation into text, such as "open /a: error 2".
 */
#include "platform/platform.h"

#include <cstring>

namespace platform {

std::string FileError::message() const {
    return operation + " " + path + ": error " + std::to_string(code);
}

}  // namespace platform
