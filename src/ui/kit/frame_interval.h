#pragma once
// The pace of the main window's frames: our own views animate at this rate.

#include <chrono>

namespace ui::kit {

inline constexpr std::chrono::nanoseconds kFrameInterval{33'333'000};  // 1/30 s

}  // namespace ui::kit
