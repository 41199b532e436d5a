// A content of one to three streams (the input split at its first two
// 0x1E bytes) through the rewriter, with resources that answer a few names
// and refuse the rest. Written text must be a fixed point: read again as one
// stream, it is accepted and written the same, and takes the same from its
// caller. An input that starts with 0x1F is read as a form's content (from
// its caller's state); the form /Fm takes from its caller what the input's
// size picks.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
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
        if (name == "/Fm" || name == "/R6") return "/R6";
        return std::nullopt;
    }
    print::Inherited inherited(const std::string& job_name) override {
        return job_name == "/R6" ? form_inherits : print::Inherited{};
    }
    bool starts_from_defaults() const override { return !form; }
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

    bool form = false;
    print::Inherited form_inherits;
};

bool operator==(const print::Inherited& a, const print::Inherited& b) {
    return a.cap == b.cap && a.render == b.render && a.scaling_or_rise == b.scaling_or_rise &&
           a.leading == b.leading && a.dashes_over_width == b.dashes_over_width &&
           a.width_under_dashes == b.width_under_dashes && a.dashes_and_width == b.dashes_and_width;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    Resources resources;
    resources.form = input.starts_with('\x1F');
    if (resources.form) input.remove_prefix(1);
    const unsigned pick = static_cast<unsigned>(size);
    resources.form_inherits = {.cap = (pick & 1) != 0,
                               .render = (pick & 2) != 0,
                               .scaling_or_rise = (pick & 4) != 0,
                               .leading = (pick & 8) != 0,
                               .dashes_over_width = (pick & 16) ? 2.0 : 0.0,
                               .width_under_dashes = (pick & 32) ? 3.0 : std::numeric_limits<double>::infinity(),
                               .dashes_and_width = (pick & 64) != 0};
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
    const print::Rewritten first = print::rewrite_content(streams, resources, stop, limits);
    if (!first.ok) {
        if (!first.text.empty()) fail("refused with text", first.text);
        return 0;
    }
    const print::Rewritten again = print::rewrite_content({first.text}, resources, stop, limits);
    if (!again.ok) fail(("written text refused: " + again.refusal).c_str(), first.text);
    if (again.text != first.text) fail("written text not a fixed point", first.text, again.text);
    if (!(again.inherits == first.inherits)) fail("written text takes otherwise from its caller", first.text);
    return 0;
}
