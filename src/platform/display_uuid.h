#pragma once
// A display's UUID, derived from what identifies the monitor (maker, model,
// serial, connector), so that the same monitor gets the same UUID every run.

#include <string>
#include <string_view>

namespace platform {

// Hyphenated lower-case text, 36 characters; none (empty) for an empty identity.
std::string display_uuid(std::string_view identity);

}  // namespace platform
