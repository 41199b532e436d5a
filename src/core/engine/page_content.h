#pragma once
// What a page says rather than how it looks: its characters with their
// boxes, its links, its label, and the sizes of a document's pages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine_document.h"
#include "core/engine/records.h"

namespace engine {

// None when the page or its text cannot be loaded; an empty text when the
// page has no characters.
std::optional<PageText> extract_page_text(const EngineDocument& document, std::uint64_t page);

// One character as the engine reports it, before validation.
struct RawChar {
    unsigned int code = 0;
    std::optional<CharBox> box;  // as read, not normalised; none when unreadable
};

// Drops what is not a Unicode scalar value or has no box, joins surrogate
// pairs into one character, and normalises the boxes.
std::vector<CharBox> join_characters(const std::vector<RawChar>& raw);

// Empty when the page cannot be loaded.
std::vector<PageLink> extract_page_links(const EngineDocument& document, std::uint64_t page);

std::optional<std::string> read_page_label(const EngineDocument& document, std::uint64_t page);

// Loads pages in turn and stops at the first that fails to load.
std::vector<PageSize> collect_page_sizes(const EngineDocument& document);

// Whether a link's URI may be kept: http, https or mailto, ignoring blanks
// around it and the case of the scheme.
bool is_allowed_uri(std::string_view uri);

}  // namespace engine
