#pragma once
// The CUPS code is a module of its own (libtarvok_cups.so next to the
// program), loaded the first time printing is used: libcups and what it
// pulls in (gnutls, Kerberos, Avahi) would otherwise load before main and
// cost start-up time and memory in every run that never prints.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/printing.h"

namespace platform {

// One option a queue lets us choose, with CUPS's own labels.
struct CupsOptionChoice {
    std::string option;
    std::string label;
    std::vector<std::pair<std::string, std::string>> values;  // value, label
};

// What the module offers; it lives as long as the module, which stays loaded.
class CupsModule {
public:
    virtual ~CupsModule() = default;
    virtual std::shared_ptr<PrintBackend> print_backend() = 0;
    // In a fixed option order; none when the scheduler or the queue cannot
    // be reached. Blocking.
    virtual std::optional<std::vector<CupsOptionChoice>> option_choices(const std::string& printer) = 0;
};

// The module's one export.
inline constexpr const char* kCupsModuleFactory = "tarvok_cups_module";
extern "C" {
using CupsModuleFactory = CupsModule* (*)();
}

// The module at `path`, loaded for good; null when the file cannot be
// loaded or lacks the export (said on stderr).
CupsModule* open_cups_module(const std::string& path);

// The module beside the program, opened on the first call. The backend of
// system_print_backend() calls it on its own first call, not when it is made.
CupsModule* cups_module();

// The module's backend; without a module, one whose every call fails as it
// does when CUPS cannot be reached.
std::shared_ptr<PrintBackend> print_backend_of(CupsModule* module);

// cups_module()'s option_choices, none without the module.
std::optional<std::vector<CupsOptionChoice>> cups_option_choices(const std::string& printer);

}  // namespace platform
