/*
 * Turns a monitor's identity text into a UUID: two chained 64-bit FNV-1a hashes fill the 16 bytes,
 * two fields are then fixed, and the result is printed as hex. No state is kept, so the same text
 * gives the same UUID; changing a seed or the byte order would change the UUIDs.
 */
#include "platform/display_uuid.h"

#include <cstdint>

namespace platform {

namespace {
std::uint64_t fnv1a(std::string_view s, std::uint64_t seed) {
    std::uint64_t h = seed;
    for (const char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}
}  // namespace

std::string display_uuid(std::string_view identity) {
    if (identity.empty()) return {};
    std::uint8_t b[16];
    const std::uint64_t hi = fnv1a(identity, 0xcbf29ce484222325ull);
    // Seeded from the first hash, so that lo does not just repeat hi over the same text.
    const std::uint64_t lo = fnv1a(identity, hi ^ 0x9e3779b97f4a7c15ull);
    for (int i = 0; i < 8; ++i) {
        // Highest byte first on any machine: the shift is 56 for i = 0 and 0 for i = 7.
        b[i] = static_cast<std::uint8_t>(hi >> (56 - 8 * i));
        b[8 + i] = static_cast<std::uint8_t>(lo >> (56 - 8 * i));
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x80);  // version 8: derived by our own rule
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0xF];
    }
    return out;
}

}  // namespace platform
