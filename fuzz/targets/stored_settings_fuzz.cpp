// The stored printer-settings codec: what decodes encodes to a text that
// decodes the same, and any bytes survive the round trip.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "core/print/stored_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = print::decode_hex(text)) {
        if (bytes->size() * 2 != text.size()) std::abort();
        std::string encoded;
        print::push_hex_bytes(*bytes, encoded);
        if (print::decode_hex(encoded) != bytes) std::abort();
    }
    if (size >= 2) (void)print::parse_hex_byte(text[0], text[1]);

    std::string encoded;
    print::push_hex_bytes(std::span(data, size), encoded);
    const auto decoded = print::decode_hex(encoded);
    if (!decoded || !std::equal(decoded->begin(), decoded->end(), data, data + size)) std::abort();
    return 0;
}
