#pragma once
// Failure kinds that cross from the render thread to the user interface,
// which alone chooses their words.

#include <cstdint>

namespace values {

enum class OpenErrorKind : std::uint8_t { Password = 0, Format = 1, File = 2, Other = 3 };

enum class PrintError : std::uint8_t { NoPrinter = 0, Printer = 1, Render = 2, Spool = 3, Other = 4 };

}  // namespace values
