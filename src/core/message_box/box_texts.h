#pragma once
// Which translation keys the program's message boxes show.

#include <string>
#include <string_view>

#include "core/config/app_config.h"

namespace message_box {

// 1 format, 2 file, anything else other.
std::string_view open_error_key(int kind);
// 0 no printer, 1 printer, 2 render, 3 spool, 4 other; unknown kinds: no printer.
std::string_view print_error_key(int kind);
std::string_view bookmark_error_key(BookmarkError error);

// The last component of the path, or the whole path when it has none.
std::string display_file_name(std::string_view path);

}  // namespace message_box
