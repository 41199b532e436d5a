/*
 * Checks how mains power is told from a folder of power supplies, using made-up trees in place of
 * the system's own. make_tree writes a case, on_mains_power reads it, and the tree is deleted
 * after the check. In these cases the answer is mains unless the machine's own battery is present
 * and no adapter is online. On Windows no test is built here.
 */
#include <gtest/gtest.h>

#include "platform/power.h"

#ifndef _WIN32

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One supply: its attribute files.
using Supply = std::map<std::string, std::string>;

// Makes a folder for each supply and a file for each attribute, ending values with a newline that
// the reader must cope with. An empty list still creates the root, unlike the missing folder
// tested last.
fs::path make_tree(const std::vector<std::pair<std::string, Supply>>& supplies) {
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / ("tarvok-power-" + std::to_string(rd()));
    fs::create_directories(root);
    for (const auto& [name, files] : supplies) {
        fs::create_directories(root / name);
        for (const auto& [file, value] : files) std::ofstream(root / name / file) << value << "\n";
    }
    return root;
}

}  // namespace

TEST(MainsPower, SysfsPowerSupplies) {
    const Supply battery{{"type", "Battery"}, {"present", "1"}, {"scope", "System"}};
    const Supply bare_battery{{"type", "Battery"}};  // older kernels write neither scope nor present
    const Supply ac_on{{"type", "Mains"}, {"online", "1"}};
    const Supply ac_off{{"type", "Mains"}, {"online", "0"}};
    const Supply usb_c_on{{"type", "USB"}, {"online", "1"}};
    // Present, but its scope is Device: it feeds the mouse and not the computer, so it must not
    // count.
    const Supply mouse{{"type", "Battery"}, {"scope", "Device"}, {"present", "1"}};
    const Supply empty_bay{{"type", "Battery"}, {"present", "0"}};
    const struct {
        const char* what;
        std::vector<std::pair<std::string, Supply>> tree;
        bool mains;
    } cases[] = {
        {"no supplies at all", {}, true},
        {"laptop on its charger", {{"BAT0", battery}, {"AC", ac_on}}, true},
        {"laptop unplugged", {{"BAT0", battery}, {"AC", ac_off}}, false},
        {"battery without adapter entry", {{"BAT0", bare_battery}}, false},
        {"one of two adapters online", {{"AC0", ac_off}, {"BAT1", battery}, {"ADP1", ac_on}}, true},
        {"USB-C charger", {{"BAT0", battery}, {"ucsi-source-psy-1", usb_c_on}}, true},
        {"desktop with a wireless mouse", {{"hidpp_battery_0", mouse}}, true},
        {"empty battery bay, adapter offline", {{"BAT1", empty_bay}, {"AC", ac_off}}, true},
        {"adapter offline, no battery", {{"AC", ac_off}}, true},
    };
    for (const auto& c : cases) {
        const fs::path root = make_tree(c.tree);
        EXPECT_EQ(platform::on_mains_power(root.string()), c.mains) << c.what;
        fs::remove_all(root);
    }
    EXPECT_TRUE(platform::on_mains_power("/nonexistent-tarvok-power")) << "an unreadable class counts as mains";
}

#endif
