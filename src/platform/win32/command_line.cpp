/*
 * Returns the program's arguments as UTF-8, read from the system's wide command line instead of
 * the parameters, which are ignored.
 */
#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/unicode.h"

namespace platform {

std::vector<std::string> command_line_arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return args;
    // Index 0 is the program's own name, so it is skipped.
    for (int i = 1; i < count; ++i) {
        const std::wstring_view arg(wide[i]);
        args.push_back(unicode::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(arg.data()), arg.size())));
    }
    ::LocalFree(wide);
    return args;
}

}  // namespace platform
