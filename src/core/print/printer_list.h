#pragma once
// The printer list the print dialog starts with, and one printer's settings
// from the stored text or the driver's defaults. Blocking; background tasks
// only. The backend is shared so that a printer that outlives its time limit
// can finish on its own.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/values/error_kinds.h"
#include "platform/printing.h"

namespace print {

using values::PrintError;
using PrinterSettings = platform::PrinterSetup;
// Printer name to its stored settings text (the settings file's print_settings).
using StoredSettings = std::map<std::string, std::string>;

struct PrinterList {
    std::vector<std::string> names;
    PrinterSettings settings;  // of names[selected]
    std::uint64_t selected = 0;
};

// How long one printer may take to give its settings before the next one is
// tried; an offline network queue can otherwise hold the dialog for minutes.
inline constexpr std::chrono::milliseconds kPrinterTimeLimit{10'000};

// Empty names left out, sorted by bytes, repeats removed.
std::vector<std::string> sorted_printer_names(std::vector<std::string> names);

// The preferred name's index, else the default printer's, else 0.
std::size_t start_index(const std::vector<std::string>& names, std::string_view preferred,
                        const std::optional<std::string>& default_printer);

// The stored settings merged by the driver when they decode and it takes
// them, else the driver's defaults; none when even those fail.
std::optional<PrinterSettings> load_printer_settings(platform::PrintBackend& backend, const std::string& printer,
                                                     const std::optional<std::string>& stored);

// Every printer, and the settings of the first one from the start index on
// (wrapping around) that gives settings within the time limit.
std::expected<PrinterList, PrintError> list_printers(const std::shared_ptr<platform::PrintBackend>& backend,
                                                     std::string_view preferred, const StoredSettings& stored,
                                                     std::chrono::milliseconds time_limit = kPrinterTimeLimit);

}  // namespace print
