#pragma once
// Small system queries that belong with the settings: PDFium's version, the
// start-up language and the default PDF application.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::string_view kPdfProgId = "TarvokPDFViewer.pdf";
inline constexpr std::string_view kRegisteredAppName = "TarvokPDFViewer";
inline constexpr std::string_view kCapabilitiesKey = "Software\\TarvokPDFViewer\\Capabilities";
inline constexpr std::string_view kDefaultAppsPage = "ms-settings:defaultapps";
inline constexpr std::string_view kDefaultAppsPageForApp = "ms-settings:defaultapps?registeredAppUser=TarvokPDFViewer";

// The version of the loaded PDFium library; none when it is not loaded.
std::optional<std::string> pdfium_version();

// (code, display name) pairs, sorted by code.
using LocaleList = std::vector<std::pair<std::string, std::string>>;

// The language to use: the configured one when available, else the system's
// first preferred language (its part before "-"), else "en", else the first.
std::string choose_locale(std::string_view configured, const LocaleList& available);
std::string choose_locale(std::string_view configured, const LocaleList& available, std::string_view system_language);

bool is_default_pdf_app();

// One value of the Windows registration, in the order it is written.
struct RegistryWrite {
    std::string key;
    std::optional<std::string> name;  // none: the key's default value
    std::string data;
};
std::vector<RegistryWrite> pdf_registration(std::string_view executable);

// Registers the program as a PDF handler for the current user and opens the
// system's default-apps page through `open_uri` where the system has one.
void register_as_pdf_app(const std::function<void(const std::string&)>& open_uri);
