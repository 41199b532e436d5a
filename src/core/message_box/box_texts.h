#pragma once
// Which translation keys the program's message boxes show.

#include <string>
#include <string_view>

#include "core/config/app_config.h"
#include "core/values/error_kinds.h"

namespace message_box {

// A wrong password asks again rather than failing, so it reads as "other";
// a value outside the enum reads as "other" too.
std::string_view open_error_key(values::OpenErrorKind kind);
// A value outside the enum reads as "no printer".
std::string_view print_error_key(values::PrintError error);
std::string_view bookmark_error_key(BookmarkError error);

// The last component of the path, or the whole path when it has none.
std::string display_file_name(std::string_view path);

}  // namespace message_box
