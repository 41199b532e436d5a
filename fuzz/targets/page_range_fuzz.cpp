// The print dialog's page-range text. The first byte picks the page count;
// every page given is below it and named once.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string_view>

#include "core/print/page_range.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::array<std::uint64_t, 6> counts{0, 1, 7, 100, 1u << 20, std::numeric_limits<std::uint64_t>::max()};
    const std::uint64_t count = counts[data[0] % counts.size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // A range over a huge count may name more pages than fit in memory, and
    // one over a million pages takes seconds under the sanitizers: ranges are
    // read against the small counts.
    if (count >= (1u << 20) && text.find('-') != std::string_view::npos) return 0;
    auto pages = print::parse_page_range(text, count);
    if (!pages) return 0;
    std::set<std::uint64_t> seen;
    for (const std::uint64_t page : *pages)
        if (page >= count || !seen.insert(page).second) std::abort();
    return 0;
}
