#include "platform/power.h"

#include <windows.h>

namespace platform {

bool on_mains_power() {
    SYSTEM_POWER_STATUS status{};
    if (!::GetSystemPowerStatus(&status)) return true;
    // 0 is battery; 1 is mains and 255 unknown, which counts as mains.
    return status.ACLineStatus != 0;
}

}  // namespace platform
