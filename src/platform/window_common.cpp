/*
 * Holds the arithmetic of the window services, free of system calls: turning premultiplied pixels
 * into straight ones and finding a window's outer frame.
 */
#include "platform/window.h"

namespace platform {

std::vector<std::uint8_t> unpremultiply_bgra(const std::uint8_t* bgra, std::size_t pixels) {
    std::vector<std::uint8_t> out(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = bgra + i * 4;
        std::uint8_t* q = out.data() + i * 4;
        const unsigned a = p[3];
        if (a == 0) continue;  // already (0, 0, 0, 0)
        const auto straight = [a](unsigned c) {
            // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives 16384 / 128 = 128. A
            // colour above its alpha would pass 255 and is capped.
            const unsigned v = (c * 255 + a / 2) / a;
            return static_cast<std::uint8_t>(v > 255 ? 255 : v);
        };
        q[0] = straight(p[2]);
        q[1] = straight(p[1]);
        q[2] = straight(p[0]);
        q[3] = static_cast<std::uint8_t>(a);
    }
    return out;
}

IntRect outer_for_client(const IntRect& c, const Edges& window, const Edges& client, std::int32_t ox,
                         std::int32_t oy) {
    // With the frame's left at 100 and the client's at 108, a wanted x of 300 gives 292.
    return {c.x + (window.left - ox), c.y + (window.top - oy),
            c.width + (window.right - window.left) - (client.right - client.left),
            c.height + (window.bottom - window.top) - (client.bottom - client.top)};
}

}  // namespace platform
