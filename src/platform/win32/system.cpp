/*
 * Reads the user's languages, light or dark theme and PDF handler from Windows, opens URIs and
 * writes registry strings, converting between UTF-8 and the W calls' text with win32::widen and
 * win32::narrow. The functions share no state and can be called in any order. A failed system call
 * comes back as an empty list, Light, false or an empty optional, so the caller cannot tell it
 * from a missing value.
 */
#include "platform/system.h"

#include <windows.h>
#include <shellapi.h>
#include <winver.h>

#include <cstring>
#include <vector>

#include "platform/win32/wide.h"

namespace platform {

namespace {

constexpr const wchar_t* kUserChoiceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.pdf\\UserChoice";

}  // namespace

std::vector<std::string> preferred_ui_languages() {
    ULONG count = 0;
    ULONG size = 0;
    // The first call has no buffer and only reports the length needed, in characters; the second
    // fills a buffer of that length.
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
    std::vector<wchar_t> buf(size);
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buf.data(), &size)) return {};
    // A list of NUL-terminated names ending in an empty one.
    std::vector<std::string> out;
    // Each step passes a name and its terminator: "de-DE" has five characters, so p moves by six.
    for (const wchar_t* p = buf.data(); p < buf.data() + buf.size() && *p; p += std::wcslen(p) + 1) {
        out.push_back(win32::narrow(p));
    }
    return out;
}

Appearance system_appearance() {
    DWORD value = 1;
    DWORD size = sizeof value;
    const LSTATUS rc = ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    // A missing value makes the call fail and so counts as Light.
    return rc == ERROR_SUCCESS && value == 0 ? Appearance::Dark : Appearance::Light;
}

bool open_uri(const std::string& uri) {
    const std::wstring w = win32::widen(uri);
    const auto rc = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32; the result is not a real handle.
    return rc > 32;
}

std::optional<std::string> loaded_pdfium_version() {
    // Only a library that is already loaded is asked; it is never loaded here.
    const HMODULE module = ::GetModuleHandleW(L"pdfium.dll");
    if (module == nullptr) return std::nullopt;
    wchar_t path[1024];
    const DWORD n = ::GetModuleFileNameW(module, path, 1024);
    // A result equal to the buffer size means the path was cut short.
    if (n == 0 || n == 1024) return std::nullopt;
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> info(size, 0);
    if (!::GetFileVersionInfoW(path, 0, size, info.data())) return std::nullopt;
    void* fixed = nullptr;
    UINT len = 0;
    if (!::VerQueryValueW(info.data(), L"\\", &fixed, &len) || fixed == nullptr || len < sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    const auto* v = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    return std::to_string(HIWORD(v->dwFileVersionMS)) + "." + std::to_string(LOWORD(v->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(v->dwFileVersionLS)) + "." + std::to_string(LOWORD(v->dwFileVersionLS));
}

std::string pdf_handler_id() { return "TarvokPDFViewer.pdf"; }

std::optional<std::string> default_pdf_handler() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kUserChoiceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    unsigned char buf[512] = {};
    DWORD size = sizeof buf;
    // The value's type is not checked.
    const LSTATUS rc = ::RegQueryValueExW(key, L"ProgId", nullptr, nullptr, buf, &size);
    ::RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // The size is in bytes and an odd last byte is dropped: 23 bytes give 11 characters.
    std::wstring text(size / 2, L'\0');
    std::memcpy(text.data(), buf, (size / 2) * 2);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return win32::narrow(text);
}

bool set_registry_string(const std::string& key, const std::optional<std::string>& name, const std::string& data) {
    HKEY handle = nullptr;
    const std::wstring wkey = win32::widen(key);
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, wkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                          &handle, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring wname = name ? win32::widen(*name) : std::wstring();
    const std::wstring wdata = win32::widen(data);
    // REG_SZ data is counted in bytes with its terminator: "abc" takes (3 + 1) * 2 = 8.
    const DWORD bytes = static_cast<DWORD>((wdata.size() + 1) * sizeof(wchar_t));
    // A null name sets the key's default value.
    const LSTATUS rc = ::RegSetValueExW(handle, name ? wname.c_str() : nullptr, 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(wdata.c_str()), bytes);
    ::RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
}

}  // namespace platform
