#include "core/message_box/title_drag.h"

#include <cstdint>
#include <cstdlib>

namespace message_box {

void TitleDrag::press(int x, int y) { pressed_ = Point{x, y}; }

bool TitleDrag::move(int x, int y, bool held, int distance) {
    if (!pressed_) return false;
    // The release went past us (outside the strip, or to a grab): no drag.
    if (!held) {
        pressed_.reset();
        return false;
    }
    const std::int64_t dx = std::llabs(static_cast<std::int64_t>(x) - pressed_->x);
    const std::int64_t dy = std::llabs(static_cast<std::int64_t>(y) - pressed_->y);
    if (dx + dy < distance) return false;
    pressed_.reset();
    return true;
}

void TitleDrag::release() { pressed_.reset(); }

}  // namespace message_box
