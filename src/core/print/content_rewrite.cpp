#include "core/print/content_rewrite.h"

namespace print {

Rewritten rewrite_content(const std::vector<std::string_view>&, ContentResources&, const std::atomic<bool>&,
                          const RewriteLimits&) {
    return {.refusal = "not built yet"};
}

}  // namespace print
