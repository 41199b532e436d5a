#include "platform/power.h"

#include <filesystem>
#include <fstream>

namespace platform {

namespace {

// The first line of an attribute file, empty when it cannot be read.
std::string attribute(const std::filesystem::path& supply, const char* name) {
    std::ifstream f(supply / name);
    std::string line;
    std::getline(f, line);
    return line;
}

}  // namespace

bool on_mains_power(const std::string& power_supply_dir) {
    namespace fs = std::filesystem;
    bool battery = false;
    std::error_code ec;
    for (fs::directory_iterator it(power_supply_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& supply = it->path();
        const std::string type = attribute(supply, "type");
        if (type == "Battery") {
            // A mouse's or headset's battery does not power the machine; an empty bay holds none.
            if (attribute(supply, "scope") == "Device" || attribute(supply, "present") == "0") continue;
            battery = true;
        } else if ((type == "Mains" || type.starts_with("USB")) && attribute(supply, "online") == "1") {
            return true;
        }
    }
    return !battery;
}

bool on_mains_power() { return on_mains_power("/sys/class/power_supply"); }

}  // namespace platform
