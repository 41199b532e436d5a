#pragma once
// A content stream read as every renderer reads it, and written again from
// the tokens that were read: direct mode sends this text, never the file's.
// Only a small vocabulary of operators passes, each with operands of the
// kinds and ranges that the engine and the other renderers read alike; the
// first thing outside it refuses the whole stream (the page then goes as
// bitmaps). The written text has one plain form: numbers as plain
// decimals, strings in hex, no comments, marked content dropped, one
// operator to a line, resources under the names the caller gives them, and
// inline images with exactly the data their own dictionary asks for (one
// written with a standard filter decoded: the job carries its samples).
//
// The streams of one content (a page's array of streams) are read as the
// engine joins them: without a separator. A token that the join would run
// into the next stream's first (a number, a name, an operator or a comment
// at a stream's end) refuses the content.
//
// Work and memory are linear in the input; `stop` is read as it goes.

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace print {

// What a font's codes are, for the strings shown with it.
enum class CodeWidth : std::uint8_t { OneByte, TwoBytes };

// A colour space as its colour operators need it: the operands `sc` and
// `scn` take, one range per component; integers only where `integers`
// (an indexed space, whose one operand is an index).
struct SpaceShape {
    std::vector<std::pair<double, double>> ranges;
    bool integers = false;
    // A Lab space under D65: a colour outside the screen's gamut refuses.
    bool lab = false;
};

// What a form's content takes from the state its caller leaves at `Do`,
// for the checks that depend on it: the caller's state is then checked, at
// each `Do` of the form, as if the form's content stood in its place.
struct Inherited {
    // Strokes a subpath of one point under the caller's line cap.
    bool cap = false;
    // Shows text in the caller's text render mode.
    bool render = false;
    // Shows text in the caller's horizontal scaling or rise, and moves to
    // the next line by the caller's leading.
    bool scaling_or_rise = false;
    bool leading = false;
    // Strokes a curve under the caller's dashes with a line this wide (0
    // for none: the caller's dashes must be no shorter), in dashes of its
    // own this short under the caller's line width (infinite for none: the
    // caller's line must be no wider), or in both of the caller's.
    double dashes_over_width = 0;
    double width_under_dashes = std::numeric_limits<double>::infinity();
    bool dashes_and_width = false;
    // The images it draws, for how far apart renderers put their samples'
    // edges (see `image_spread`): the largest spread in the form's own
    // space (its matrix applied), to be scaled by the caller's matrix.
    double image_spread = 0;
    // Shows text in the caller's render mode under a line this wide
    // (infinite: under the caller's width; 0 for none), and stroked text
    // under the caller's line width.
    double text_width_under_render = 0;
    bool text_stroked_in_callers_width = false;
    // Strokes corners next to curves whose angles (in degrees, widened by
    // what the renderers' flattening may move them) lie in [corner_low,
    // corner_high] under the caller's miter limit, and under its line join
    // too unless `corner_own_miter` (a corner of the form's own miter join
    // among them); and corners near the form's own miter limit under the
    // caller's join (`corner_needs_no_miter`).
    double corner_low = 180;
    double corner_high = 0;
    bool corner_own_miter = false;
    bool corner_needs_no_miter = false;
    // For an image XObject: the spread of its unit square along each axis,
    // (samples - 1) / samples^2, the larger of the image's and its soft
    // mask's; the caller scales each by its matrix's axis.
    double columns_spread = 0;
    double rows_spread = 0;
    // The largest size text in a face each renderer stands in for (a font
    // the file does not embed) is shown at: the font size times the
    // largest stretch of the text and current matrices, in the form's own
    // space (its matrix applied), to be scaled by the caller's matrix.
    double stand_in_size = 0;
};

// How far the edges of an image's samples stray between renderers grows
// with its samples along an axis times the square of one sample's size:
// (samples - 1) x size^2, in the square of the content's units. This is it
// for an image's unit square, `samples` along the axis.
double axis_spread(double samples);
// The square of the largest stretch (the spectral norm) of the linear part
// (a b c d) of a matrix: a bound on how it scales any spread.
double largest_stretch_squared(const double (&m)[4]);

// What the content names, resolved by the caller (the vocabulary's walk):
// each answer is the job's own name for the resource (a plain name such as
// "/R3", with its slash), or none when the resource is missing or outside
// the vocabulary, which refuses the content. Names are given as the
// content spells them after the tokenizer's decoding, with their slash.
class ContentResources {
public:
    virtual ~ContentResources() = default;
    virtual std::optional<std::string> font(const std::string& name, CodeWidth& width) = 0;
    virtual std::optional<std::string> xobject(const std::string& name) = 0;
    virtual std::optional<std::string> graphics_state(const std::string& name) = 0;
    // The line join and miter limit the graphics state `graphics_state`
    // resolved sets, each none where it leaves the current one; none when
    // not known, which leaves both unknown.
    struct Joins {
        std::optional<int> join;
        std::optional<double> miter_limit;
    };
    virtual std::optional<Joins> graphics_state_joins(const std::string& name) {
        (void)name;
        return std::nullopt;
    }
    // Only for names that are not a device space's.
    virtual std::optional<std::string> color_space(const std::string& name, SpaceShape& shape) = 0;
    // A shading `sh` paints, and a shading pattern `scn` or `SCN` sets
    // under the pattern space.
    virtual std::optional<std::string> shading(const std::string& name) {
        (void)name;
        return std::nullopt;
    }
    virtual std::optional<std::string> pattern(const std::string& name) {
        (void)name;
        return std::nullopt;
    }
    // Whether the font that `font` named `job_name` is drawn by each
    // renderer with a face of its own (one the file does not embed).
    virtual bool stand_in(const std::string& job_name) {
        (void)job_name;
        return false;
    }
    // The bytes of one string shown in the font that `font` named `job_name`
    // (for a two-byte font, an even number of bytes). False refuses.
    virtual bool shown(const std::string& job_name, std::string_view bytes) = 0;
    // Each matrix the content concatenates (a b c d e f), and each inline
    // image it draws, for what depends on the transformation.
    virtual void matrix(const double (&m)[6]) { (void)m; }
    virtual void inline_image() {}
    // Each path both filled and stroked by one operator, and each string
    // shown in a mode that fills and strokes its glyphs (or in a mode not
    // known).
    virtual void filled_and_stroked() {}
    // Each dash array set that is not solid, and each inline image mask.
    virtual void dashed() {}
    virtual void inline_image_mask() {}
    // False for a form's content, which starts from whatever state its
    // caller leaves: what it relies on of that state (its line cap, text
    // render mode, dashes and line width until it sets them) is then not
    // checked here but given back in `Rewritten::inherits`.
    virtual bool starts_from_defaults() const { return true; }
    // At each `Do`, for the XObject `xobject` named `job_name`: what its
    // content took from its caller (nothing for an image).
    virtual Inherited inherited(const std::string& job_name) {
        (void)job_name;
        return {};
    }
};

struct RewriteLimits {
    std::size_t max_output = std::size_t{48} << 20;
    int max_saved_states = 256;
    // An inline image's data at most.
    std::size_t max_inline_image = std::size_t{1} << 20;
};

struct Rewritten {
    std::string text;  // empty when `ok` is false
    bool ok = false;
    // Why it was refused, for tests and logs: a short phrase.
    std::string refusal;
    // For a form's content (see `starts_from_defaults`): what the caller's
    // state must hold at each `Do` of it.
    Inherited inherits;
};

// `parts` are the decoded streams of one content, in order.
Rewritten rewrite_content(const std::vector<std::string_view>& parts, ContentResources& resources,
                          const std::atomic<bool>& stop, const RewriteLimits& limits = {});

}  // namespace print
