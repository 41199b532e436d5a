// The CUPS module is opened at run time: a module that cannot be opened
// must leave printing failing the way an unreachable scheduler does.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

#include "platform/platform.h"
#include "platform/posix/cups_module.h"
#include "platform/printing_bytes.h"

namespace {

bool module_loaded() {
    const auto exe = platform::executable_path();
    const auto path = std::filesystem::path(exe.value()).parent_path() / "libtarvok_cups.so";
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// First in this file: no other test may have loaded the module yet.
TEST(CupsLoader, SystemBackendLoadsTheModuleOnItsFirstCall) {
    auto backend = platform::system_print_backend();
    EXPECT_FALSE(module_loaded());
    const auto settings = platform::encode_print_options({{"media", "iso_a4_210x297mm"}});
    const auto copies = platform::parse_print_options(backend->with_copies(settings, 2, false));
    ASSERT_TRUE(copies.has_value());
    EXPECT_EQ(copies->at("copies"), "2");
    EXPECT_TRUE(module_loaded());
}

TEST(CupsLoader, NoModuleFailsLikeAnUnreachableScheduler) {
    // A missing file, and a library without the module's export.
    for (const char* path : {"/nonexistent/libtarvok_cups.so", "libc.so.6"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(platform::open_cups_module(path), nullptr);
    }
    auto backend = platform::print_backend_of(nullptr);
    ASSERT_NE(backend, nullptr);
    auto names = backend->printer_names();
    ASSERT_FALSE(names.has_value());
    EXPECT_EQ(names.error(), platform::PrinterListError::NoPrinter);
    EXPECT_EQ(backend->default_printer(), std::nullopt);
    EXPECT_EQ(backend->driver_settings("queue", std::nullopt), std::nullopt);
    EXPECT_EQ(backend->printer_setup("queue", {}), std::nullopt);
    auto started = backend->start_document("queue", {}, "doc");
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), platform::StartError::Printer);
    // Copies need no scheduler and still go into the settings.
    const auto settings = platform::encode_print_options({{"media", "iso_a4_210x297mm"}});
    const auto copies = platform::parse_print_options(backend->with_copies(settings, 3, true));
    ASSERT_TRUE(copies.has_value());
    EXPECT_EQ(copies->at("copies"), "3");
}

TEST(CupsLoader, ModuleBesideTheProgramIsFound) {
    // The module is built into the folder of the programs.
    auto* module = platform::cups_module();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(platform::cups_module(), module);
    EXPECT_NE(platform::print_backend_of(module), nullptr);
}

}  // namespace

#endif
