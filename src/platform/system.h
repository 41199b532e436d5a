#pragma once
// System services beside files: languages, appearance, opening URIs, the
// default PDF application, PDFium's version and the title-bar colours.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The user's preferred UI languages as language tags ("ja-JP", "en"), most preferred first.
std::vector<std::string> preferred_ui_languages();

enum class Appearance { Light, Dark };
Appearance system_appearance();

// Hands a URI to the system's handler; false when that could not be started.
bool open_uri(const std::string& uri);

// The version of the PDFium library the process has loaded; none when it is
// not loaded or carries no version. Never loads the library.
std::optional<std::string> loaded_pdfium_version();

// The identifier under which the program is registered for PDF files
// (a ProgId on Windows, a desktop file name elsewhere).
std::string pdf_handler_id();

// The user's chosen handler for PDF files, as such an identifier.
std::optional<std::string> default_pdf_handler();

#ifndef _WIN32
// Writes a desktop file for the executable and makes it the default for PDF
// files; true when every step succeeded. (Windows registers through the registry.)
bool register_pdf_handler(const std::string& executable);
#else
// Writes a REG_SZ under HKEY_CURRENT_USER; no name means the key's default value.
bool set_registry_string(const std::string& key, const std::optional<std::string>& name, const std::string& data);
#endif

// 0xRRGGBB as a Windows COLORREF (0x00BBGGRR).
constexpr std::uint32_t to_colorref(std::uint32_t rgb) {
    return ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff);
}

// Colours the native title bar, its text and the window border. `native_window`
// is the window's system handle; a handle the system does not know is ignored.
// Failing calls are ignored.
void set_title_bar_colors(std::uintptr_t native_window, std::uint32_t caption, std::uint32_t text,
                          std::uint32_t border);

struct TitleBarColors {
    std::uintptr_t window = 0;
    std::uint32_t caption = 0, text = 0, border = 0;
};
// The last colours asked for, so tests can see them where the system has no such call.
std::optional<TitleBarColors> last_title_bar_colors();

}  // namespace platform
