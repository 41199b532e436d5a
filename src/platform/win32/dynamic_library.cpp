/*
 * Loads a DLL, looks up its symbols and unloads it, turning a failed load into a readable message.
 * The object holds the module handle, and addresses obtained from it are valid only while the
 * module stays loaded.
 */
#include "platform/dynamic_library.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace platform {

namespace {

std::string last_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, hence the LocalFree below. Inserts are ignored because no
    // arguments are passed to fill them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer) {
        text = win32::narrow(std::wstring_view(buffer, n));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    }
    if (buffer) LocalFree(buffer);
    // Codes without a system message still give some text, such as "error 1234".
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

}  // namespace

std::expected<DynamicLibrary, std::string> DynamicLibrary::open(const std::string& path) {
    const std::wstring wide = win32::widen(path);
    // No system error dialog for a missing or broken library.
    DWORD old_mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_mode);
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, 0);
    // Read at once, before restoring the error mode or another call can overwrite it.
    const DWORD code = module ? 0 : GetLastError();
    SetThreadErrorMode(old_mode, nullptr);
    if (!module) return std::unexpected(path + ": " + last_error_text(code));
    return DynamicLibrary(reinterpret_cast<void*>(module));
}

void DynamicLibrary::close() {
    if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
    // Cleared so that a second close does nothing and later symbol lookups return null.
    handle_ = nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

std::string library_file_name(const std::string& name) { return name + ".dll"; }

}  // namespace platform
