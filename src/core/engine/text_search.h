#pragma once
// Searching one page's text.

#include <cstdint>
#include <vector>

#include "core/engine/engine_document.h"
#include "core/engine/render_state.h"

namespace engine {

std::vector<SearchHit> search_page(const EngineDocument& document, std::uint64_t page, const SearchState& state);

}  // namespace engine
