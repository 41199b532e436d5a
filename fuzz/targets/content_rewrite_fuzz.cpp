// A content of one to three streams (the input split at its first two
// 0x1E bytes) through the rewriter, with resources that answer a few names
// and refuse the rest. Written text must be a fixed point: read again as one
// stream, it is accepted and written the same.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/print/content_rewrite.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& a = {}, const std::string& b = {}) {
    std::fprintf(stderr, "content_rewrite: %s\n--- first\n%s\n--- again\n%s\n", what, a.c_str(), b.c_str());
    std::abort();
}

// Each resource under the content's name and under the job's, so that the
// written text resolves to itself.
class Resources : public print::ContentResources {
public:
    std::optional<std::string> font(const std::string& name, print::CodeWidth& width) override {
        if (name == "/F1" || name == "/R1") {
            width = print::CodeWidth::OneByte;
            return "/R1";
        }
        if (name == "/F2" || name == "/R2") {
            width = print::CodeWidth::TwoBytes;
            return "/R2";
        }
        return std::nullopt;
    }
    std::optional<std::string> xobject(const std::string& name) override {
        if (name == "/Im" || name == "/R3") return "/R3";
        return std::nullopt;
    }
    std::optional<std::string> graphics_state(const std::string& name) override {
        if (name == "/GS" || name == "/R4") return "/R4";
        return std::nullopt;
    }
    std::optional<std::string> color_space(const std::string& name, print::SpaceShape& shape) override {
        if (name == "/Ix" || name == "/R5") {
            shape = {.ranges = {{0, 3}}, .integers = true};
            return "/R5";
        }
        return std::nullopt;
    }
    bool shown(const std::string& job_name, std::string_view bytes) override {
        if (job_name != "/R1" && job_name != "/R2") fail("a string shown in a font never named");
        if (job_name == "/R2" && bytes.size() % 2 != 0) fail("odd bytes for a two-byte font");
        // One byte the font has no glyph for.
        return bytes.find('\x7F') == std::string_view::npos;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> streams;
    std::size_t from = 0;
    while (streams.size() < 2) {
        const std::size_t cut = input.find('\x1E', from);
        if (cut == std::string_view::npos) break;
        streams.push_back(input.substr(from, cut - from));
        from = cut + 1;
    }
    streams.push_back(input.substr(from));

    const std::atomic<bool> stop{false};
    // Small limits, so that the fuzzer reaches them.
    const print::RewriteLimits limits{.max_output = 1 << 16, .max_saved_states = 8, .max_inline_image = 256};
    Resources resources;
    const print::Rewritten first = print::rewrite_content(streams, resources, stop, limits);
    if (!first.ok) {
        if (!first.text.empty()) fail("refused with text", first.text);
        return 0;
    }
    const print::Rewritten again = print::rewrite_content({first.text}, resources, stop, limits);
    if (!again.ok) fail(("written text refused: " + again.refusal).c_str(), first.text);
    if (again.text != first.text) fail("written text not a fixed point", first.text, again.text);
    return 0;
}
