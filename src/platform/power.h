#pragma once
// Whether the machine runs on mains power, for the battery saver. Any thread;
// reads the system each call (a few small files or one system call).

#include <string>

namespace platform {

// True on mains power, and whenever the system cannot tell.
bool on_mains_power();

#ifndef _WIN32
// The sysfs power-supply class in `power_supply_dir` (tests pass a fake tree):
// any online mains or USB adapter, or no system battery at all, is mains power.
bool on_mains_power(const std::string& power_supply_dir);
#endif

}  // namespace platform
