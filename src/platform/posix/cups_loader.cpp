// Opens libtarvok_cups.so from the program's folder on the first printing call.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/platform.h"
#include "platform/posix/cups_module.h"
#include "platform/printing_bytes.h"

namespace platform {

namespace {

// Without the module every call fails as it does when the scheduler is down.
class UnavailableBackend : public PrintBackend {
public:
    // An error rather than an empty list, so callers can tell this from a system without printers.
    std::expected<std::vector<std::string>, PrinterListError> printer_names() override {
        return std::unexpected(PrinterListError::NoPrinter);
    }
    std::optional<std::string> default_printer() override { return std::nullopt; }
    std::optional<DriverSettings> driver_settings(const std::string&,
                                                  const std::optional<std::vector<std::uint8_t>>&) override {
        return std::nullopt;
    }
    std::optional<PrinterSetup> printer_setup(const std::string&, DriverSettings) override { return std::nullopt; }
    // The one call that still does its work: it only edits the settings bytes, which needs no
    // scheduler.
    std::vector<std::uint8_t> with_copies(std::span<const std::uint8_t> settings, std::uint32_t copies,
                                          bool collate) override {
        return print_options_with_copies(settings, copies, collate);
    }
    std::expected<std::unique_ptr<PrintDocument>, StartError> start_document(const std::string&,
                                                                             std::span<const std::uint8_t>,
                                                                             const std::string&) override {
        return std::unexpected(StartError::Printer);
    }
};

// Programs make their backend at start; the module loads on its first call.
class LazyBackend : public PrintBackend {
public:
    std::expected<std::vector<std::string>, PrinterListError> printer_names() override {
        return backend().printer_names();
    }
    std::optional<std::string> default_printer() override { return backend().default_printer(); }
    std::optional<DriverSettings> driver_settings(const std::string& printer,
                                                  const std::optional<std::vector<std::uint8_t>>& input) override {
        return backend().driver_settings(printer, input);
    }
    std::optional<PrinterSetup> printer_setup(const std::string& printer, DriverSettings settings) override {
        return backend().printer_setup(printer, std::move(settings));
    }
    std::vector<std::uint8_t> with_copies(std::span<const std::uint8_t> settings, std::uint32_t copies,
                                          bool collate) override {
        return backend().with_copies(settings, copies, collate);
    }
    std::expected<std::unique_ptr<PrintDocument>, StartError> start_document(
        const std::string& printer, std::span<const std::uint8_t> settings,
        const std::string& document_name) override {
        return backend().start_document(printer, settings, document_name);
    }

private:
    // Every forwarded call comes through here. call_once makes simultaneous first callers wait
    // until backend_ is set, so later reads need no lock.
    PrintBackend& backend() {
        std::call_once(once_, [this] { backend_ = print_backend_of(cups_module()); });
        return *backend_;
    }
    std::once_flag once_;
    // Empty until the first call. Afterwards it is either the module's backend or an
    // UnavailableBackend, and it stays the same for the life of this object.
    std::shared_ptr<PrintBackend> backend_;
};

}  // namespace

CupsModule* open_cups_module(const std::string& path) {
    auto library = DynamicLibrary::open(path);
    if (!library) {
        std::fprintf(stderr, "printing unavailable: %s\n", library.error().c_str());
        return nullptr;
    }
    // The symbol comes back as an untyped address; the cast relies on the module exporting a
    // function of exactly this type under that name.
    auto factory = reinterpret_cast<CupsModuleFactory>(library->symbol(kCupsModuleFactory));
    if (!factory) {
        std::fprintf(stderr, "printing unavailable: %s has no %s\n", path.c_str(), kCupsModuleFactory);
        return nullptr;
    }
    // Never closed: its backends and their documents run code from it.
    static std::mutex mutex;
    // Allocated and never deleted, so no destructor runs at exit that could unload code still in
    // use by other static objects.
    static auto* kept = new std::vector<DynamicLibrary>;
    // Guards the list against simultaneous opens, and is held through factory() as well, so module
    // factories run one after another.
    std::lock_guard lock(mutex);
    kept->push_back(std::move(*library));
    return factory();
}

CupsModule* cups_module() {
    // The initializer runs once, even with several threads calling. A null result is kept too:
    // after a failed load, later calls return null without trying again.
    static CupsModule* module = [] {
        const std::string file = library_file_name("tarvok_cups");
        const auto exe = executable_path();
        // For a program at /opt/app/bin/app this gives /opt/app/bin/libtarvok_cups.so. If the
        // program's own path is unknown, the bare file name is left to the dynamic loader's
        // search.
        return open_cups_module(exe ? (std::filesystem::path(*exe).parent_path() / file).string() : file);
    }();
    return module;
}

// Never returns the null module's absence to the caller as a null pointer; LazyBackend
// dereferences the result without a check.
std::shared_ptr<PrintBackend> print_backend_of(CupsModule* module) {
    if (module) return module->print_backend();
    return std::make_shared<UnavailableBackend>();
}

// Unlike the backend calls this goes straight to the module, so it may itself be what triggers the
// load.
std::optional<std::vector<CupsOptionChoice>> cups_option_choices(const std::string& printer) {
    CupsModule* module = cups_module();
    if (!module) return std::nullopt;
    return module->option_choices(printer);
}

// Cheap to call, since nothing is loaded here. Each call makes a separate LazyBackend, but all of
// them share the one module from cups_module().
std::shared_ptr<PrintBackend> system_print_backend() { return std::make_shared<LazyBackend>(); }

}  // namespace platform
