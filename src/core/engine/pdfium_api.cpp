/*
 * Loads the PDF library at run time, resolves its exports into a table and publishes that table
 * once for the process. The path runs from bind through load_bindings to install_bindings, which
 * initialises the library before it stores the pointer. The accessors at the end dereference that
 * pointer without a test, so they need a successful installation first.
 */
#include "core/engine/pdfium_api.h"
#include "core/util/paths.h"

#include <atomic>
#include <memory>


namespace engine::pdfium {

namespace {

// Installed once and never removed: the library stays loaded until the
// process ends.
std::atomic<Bindings*> g_installed{nullptr};
// Makes the check and the store in install_bindings one step, also for callers that don't come
// through bind.
std::mutex g_install_mutex;

}  // namespace

// Recursive, so that a thread already holding the lock can call the wrappers, which lock it again.
std::recursive_mutex& engine_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::expected<Bindings, std::string> load_bindings(const std::string& path) {
    auto library = platform::DynamicLibrary::open(path);
    if (!library) return std::unexpected(library.error());
    Bindings bindings;
    bindings.library = std::move(*library);
#define TARVOK_PDFIUM_RESOLVE(ret, name, params, args)                                      \
    {                                                                                       \
        void* address = bindings.library.symbol(#name);                                     \
        if (!address) return std::unexpected(path + ": the export " #name " is missing"); \
        bindings.functions.name = reinterpret_cast<ret(*) params>(address);                 \
    }
    TARVOK_PDFIUM_FUNCTIONS(TARVOK_PDFIUM_RESOLVE)
#undef TARVOK_PDFIUM_RESOLVE
    return bindings;
}

bool install_bindings(Bindings bindings) {
    std::lock_guard guard(g_install_mutex);
    if (g_installed.load()) return false;  // `bindings` is released on return
    auto* installed = new Bindings(std::move(bindings));
    {
        std::lock_guard lock(engine_mutex());
        // Called through the new table because the wrapper would read g_installed, which is still
        // null here.
        installed->functions.FPDF_InitLibrary();
    }
    g_installed.store(installed);
    return true;
}

bool bindings_installed() { return g_installed.load() != nullptr; }

std::expected<void, std::string> bind(const std::string& library_dir) {
    // Held during loading too, so threads that bind at the same time load the library once.
    static std::mutex bind_mutex;
    std::lock_guard guard(bind_mutex);
    if (bindings_installed()) return {};
    const std::string file = platform::library_file_name("pdfium");
    auto loaded = load_bindings(util::join_path(library_dir, file));
    if (!loaded) loaded = load_bindings(file);
    if (!loaded) return std::unexpected(loaded.error());
    install_bindings(std::move(*loaded));
    return {};
}

const platform::DynamicLibrary& installed_library() { return g_installed.load()->library; }

const Functions& functions() { return g_installed.load()->functions; }

}  // namespace engine::pdfium
