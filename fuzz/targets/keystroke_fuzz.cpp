// The keystroke parser: a parsed keystroke's canonical text parses back to it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/commands/keystroke.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto stroke = commands::parse_keystroke(text);
    if (!stroke) {
        (void)stroke.error().message();
        return 0;
    }
    (void)stroke->display();
    auto again = commands::parse_keystroke(stroke->text());
    if (!again || *again != *stroke) std::abort();
    return 0;
}
