// One document from bytes through the real libpdfium.so: open, then for its
// first pages a thumbnail, a tile, the page text and a search. The library is
// bound from TARVOK_PDFIUM_DIR, else from the build's bin folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/engine/engine_document.h"
#include "core/engine/page_content.h"
#include "core/engine/page_render.h"
#include "core/engine/pdfium_api.h"
#include "core/engine/text_search.h"

namespace p = engine::pdfium;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool bound = [] {
        const char* dir = std::getenv("TARVOK_PDFIUM_DIR");
        auto result = p::bind(dir && *dir ? dir : TARVOK_BIN_DIR);
        if (!result) std::fprintf(stderr, "cannot bind the engine: %s\n", result.error().c_str());
        return result.has_value();
    }();
    if (!bound) std::abort();

    auto document = engine::EngineDocument::open_memory(std::vector<std::uint8_t>(data, data + size));
    if (!document) return 0;
    const engine::EngineDocument& doc = **document;
    const int count = p::FPDF_GetPageCount(doc.handle());
    (void)engine::collect_page_sizes(doc);
    const engine::SearchQuery plain{.text = "page"};
    const engine::SearchQuery regex{.text = "l[a-z]+e", .regex = true};
    static const auto compiled = engine::build_search_regex(regex.text, false);
    for (int page = 0; page < count && page < 2; ++page) {
        const auto index = static_cast<std::uint64_t>(page);
        (void)engine::render_thumbnail(doc, index, 0, 0);
        (void)engine::render_tile(doc, {.page = index}, 0.5f, 1, 128);
        (void)engine::extract_page_text(doc, index);
        (void)engine::extract_page_links(doc, index);
        (void)engine::search_page(doc, index, plain, nullptr);
        (void)engine::search_page(doc, index, regex, compiled ? compiled->get() : nullptr);
    }
    return 0;
}
