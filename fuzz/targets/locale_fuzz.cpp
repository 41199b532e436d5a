// The locale loader, through its folder: the input is one locale file, read
// beside a fixed English one, then looked up and chosen.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/i18n/translations.h"

namespace fs = std::filesystem;

namespace {

// Set up once per process, on the first input. The process id in the name keeps fuzzers running
// side by side out of each other's files.
const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("tarvok-locale-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(d);
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the folder is used.
        std::ofstream(d / "en.json") << R"({"name": "English", "app": {"title": "Tarvok"}})";
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& dir = folder();
    {
        // The inner block closes the stream, flushing the file before load_locales reads it.
        // Truncating drops the tail of a longer earlier input.
        std::ofstream out(dir / "xx.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    translations::load_locales(dir.string());
    for (const auto& choice : translations::available_locales()) {
        translations::set_locale(choice.code);
        (void)translations::t("app.title");
        (void)translations::t("missing.key");
    }
    // The choice outlives this call, so each input ends back on English.
    translations::set_locale("en");
    (void)translations::replace_arg(translations::t("app.title"), "name", "x");
    return 0;
}
