/*
 * Builds the list of printer names and finds settings for one of them. list_printers takes the
 * backend's names, puts them in order with sorted_printer_names, picks where to begin with
 * start_index, then asks the printers in turn through load_within until one gives settings.
 * load_within runs load_printer_settings on a thread of its own and waits for it no longer than
 * the limit. That thread and the waiter share the backend and a result record, so either may end
 * first.
 */
#include "core/print/printer_list.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/print/stored_settings.h"

namespace print {

std::vector<std::string> sorted_printer_names(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& n) { return n.empty(); });
    // std::string compares as unsigned bytes, so UTF-8 text sorts bytewise.
    std::stable_sort(names.begin(), names.end());
    // unique removes adjacent repeats alone, so the sort has to come first: {"B", "", "A", "B"} is
    // {"A", "B", "B"} by now and leaves as {"A", "B"}.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// An empty list also gives 0, which is then no valid index, so list_printers returns before
// calling this with one. With {"A", "B", "C"}, preferred "X" and default "C", the result is 2.
std::size_t start_index(const std::vector<std::string>& names, std::string_view preferred,
                        const std::optional<std::string>& default_printer) {
    auto index_of = [&](std::string_view name) -> std::optional<std::size_t> {
        auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) return std::nullopt;
        return static_cast<std::size_t>(it - names.begin());
    };
    if (auto i = index_of(preferred)) return *i;
    if (default_printer)
        if (auto i = index_of(*default_printer)) return *i;
    return 0;
}

std::optional<PrinterSettings> load_printer_settings(platform::PrintBackend& backend, const std::string& printer,
                                                     const std::optional<std::string>& stored) {
    if (stored) {
        // A failure at any of the three steps (decoding, the driver's merge, the setup) falls
        // through to the defaults below.
        if (auto bytes = decode_hex(*stored)) {
            if (auto merged = backend.driver_settings(printer, std::move(*bytes)))
                if (auto setup = backend.printer_setup(printer, std::move(*merged))) return setup;
        }
    }
    // Stored text that cannot be used is dropped silently; the next job on
    // this printer writes it anew.
    auto defaults = backend.driver_settings(printer, std::nullopt);
    if (!defaults) return std::nullopt;
    return backend.printer_setup(printer, std::move(*defaults));
}

namespace {

std::optional<PrinterSettings> load_within(const std::shared_ptr<platform::PrintBackend>& backend,
                                           const std::string& printer, const std::optional<std::string>& stored,
                                           std::chrono::milliseconds limit) {
    // After a timeout the late thread still has this record to write to; whichever side lets go
    // last frees it.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        std::optional<PrinterSettings> result;
    };
    auto shared = std::make_shared<Shared>();
    try {
        // Detached: a printer past its limit finishes on its own, holding
        // its own handles of the backend and of the result.
        std::thread([backend, shared, printer, stored] {
            auto result = load_printer_settings(*backend, printer, stored);
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
            shared->done = true;
            shared->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: ask without a limit rather than not at all.
        return load_printer_settings(*backend, printer, stored);
    }
    std::unique_lock lock(shared->mutex);
    // The predicate also covers a thread that finished before the wait began. The lock is held
    // again once the wait ends, so moving the result out cannot race with the thread.
    if (!shared->done_cv.wait_for(lock, limit, [&] { return shared->done; })) return std::nullopt;
    return std::move(shared->result);
}

}  // namespace

// The limit counts anew for each printer: three that hang use up 30 s at the default of 10 s
// before the error comes back.
std::expected<PrinterList, PrintError> list_printers(const std::shared_ptr<platform::PrintBackend>& backend,
                                                     std::string_view preferred, const StoredSettings& stored,
                                                     std::chrono::milliseconds time_limit) {
    auto reported = backend->printer_names();
    if (!reported)
        return std::unexpected(reported.error() == platform::PrinterListError::NoPrinter ? PrintError::NoPrinter
                                                                                         : PrintError::Printer);
    auto names = sorted_printer_names(std::move(*reported));
    if (names.empty()) return std::unexpected(PrintError::NoPrinter);
    const std::size_t start = start_index(names, preferred, backend->default_printer());
    for (std::size_t j = 0; j < names.size(); ++j) {
        // names is not empty here, so the modulo is defined. With three names and start 2 the
        // order is 2, 0, 1.
        const std::size_t i = (start + j) % names.size();
        std::optional<std::string> text;
        if (auto it = stored.find(names[i]); it != stored.end()) text = it->second;
        if (auto settings = load_within(backend, names[i], text, time_limit))
            return PrinterList{.names = std::move(names), .settings = std::move(*settings), .selected = i};
    }
    return std::unexpected(PrintError::Printer);
}

}  // namespace print
