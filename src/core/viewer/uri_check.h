#pragma once
// The check an external link passes before it reaches the desktop's URL
// handler, and the form in which the confirmation shows it.

#include <string>
#include <string_view>

namespace viewer {

// Only absolute http and https URIs with a plain host (no user part), and
// mailto URIs, written in URI characters (non-ASCII letters allowed after the
// host) without blanks, controls or invisible formatting characters. Any
// other scheme, a relative reference or a malformed URI is refused.
bool is_openable_uri(std::string_view uri);

// The URI as one line of plain text: control, bidirectional-formatting and
// other invisible characters written as \u{XXXX}, bytes that are not UTF-8 as
// \x{XX}, so that what is shown is what opens.
std::string displayed_uri(std::string_view uri);

}  // namespace viewer
