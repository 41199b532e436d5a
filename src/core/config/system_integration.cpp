/*
 * Picks the interface language and ties the program to PDF files on the desktop. The language
 * choice works on plain values, with a short form that asks the platform for the user's languages.
 * Registration is split likewise: one function builds the registry entries as data, another writes
 * them on Windows or hands the executable path to the platform elsewhere.
 */
#include "core/config/system_integration.h"

#include <algorithm>

#include "platform/platform.h"
#include "platform/system.h"

std::optional<std::string> pdfium_version() { return platform::loaded_pdfium_version(); }

std::string choose_locale(std::string_view configured, const LocaleList& available, std::string_view system_language) {
    const auto has = [&](std::string_view code) {
        return std::any_of(available.begin(), available.end(), [&](const auto& l) { return l.first == code; });
    };
    if (!configured.empty() && has(configured)) return std::string(configured);
    // Without a hyphen, find gives npos and the whole string is kept. "de-AT" is looked up as "de"
    // only, so a list holding just "de-AT" does not match here.
    const std::string_view primary = system_language.substr(0, system_language.find('-'));
    if (!primary.empty() && has(primary)) return std::string(primary);
    if (has("en")) return "en";
    if (!available.empty()) return available.front().first;
    return {};
}

std::string choose_locale(std::string_view configured, const LocaleList& available) {
    const auto languages = platform::preferred_ui_languages();
    return choose_locale(configured, available, languages.empty() ? std::string_view() : languages.front());
}

bool is_default_pdf_app() {
    const auto handler = platform::default_pdf_handler();
    return handler && *handler == platform::pdf_handler_id();
}

std::vector<RegistryWrite> pdf_registration(std::string_view executable) {
    const std::string prog_key = "Software\\Classes\\" + std::string(kPdfProgId);
    const std::string exe(executable);
    const std::string caps(kCapabilitiesKey);
    // The quotes keep a path with spaces one argument. The last entry points to the capabilities
    // key, whose .pdf association names the class key written first.
    return {
        {prog_key, std::nullopt, "PDF Document"},
        {prog_key + "\\DefaultIcon", std::nullopt, exe + ",0"},
        {prog_key + "\\shell\\open\\command", std::nullopt, "\"" + exe + "\" \"%1\""},
        {caps, "ApplicationName", "Tarvok PDF Viewer"},
        {caps, "ApplicationDescription", "A simple PDF viewer"},
        {caps + "\\FileAssociations", ".pdf", std::string(kPdfProgId)},
        {"Software\\RegisteredApplications", std::string(kRegisteredAppName), caps},
    };
}

void register_as_pdf_app(const std::function<void(const std::string&)>& open_uri) {
    const auto exe = platform::executable_path();
#ifdef _WIN32
    // The write stands left of && so that an earlier failure cannot short-circuit it; one failure
    // keeps the result false.
    bool registered = exe.has_value();
    if (exe) {
        // Every write is attempted, also after one has failed.
        for (const auto& w : pdf_registration(*exe)) registered = platform::set_registry_string(w.key, w.name, w.data) && registered;
    }
    if (open_uri) open_uri(std::string(registered ? kDefaultAppsPageForApp : kDefaultAppsPage));
#else
    // Here the desktop file and the MIME default are the whole registration;
    // there is no settings page to open afterwards.
    if (exe) platform::register_pdf_handler(*exe);
    (void)open_uri;
#endif
}
