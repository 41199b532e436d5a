// The settings reader: any text either fails with a parse error or gives a
// record whose written form reads back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config/app_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = parse_app_config(text);
    if (!config) return 0;
    if (!parse_app_config(serialize_app_config(*config))) std::abort();
    return 0;
}
