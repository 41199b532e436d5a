#include "core/engine/text_search.h"

namespace engine {

// Matching is not built yet: every page answers without hits.
std::vector<SearchHit> search_page(const EngineDocument&, std::uint64_t, const SearchState&) { return {}; }

}  // namespace engine
