#pragma once
// Text selection over the model's page texts: the character under a point,
// the press/drag/release state, select all, and the text a copy puts on the
// clipboard, including a copy that waits for text still on its way.
// UI thread; pure logic, the view wires it to the pointer and the clipboard.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/viewer/geometry.h"
#include "core/viewer/page_layout.h"
#include "core/viewer/paint_plan.h"

namespace viewer {

// What selection and copy read of the model's text.
class TextSource {
public:
    virtual ~TextSource() = default;
    // Character boxes of a page whose text is loaded; null while it is not.
    virtual const std::vector<CharBox>* page_text(std::uint64_t page) const = 0;
    // The whole-document extraction has finished.
    virtual bool whole_text_complete() const = 0;
};

// Boxes this thin or thinner are never picked, painted or used for breaks.
inline constexpr float kThinBox = 0.01f;

// The character at a point of page space (points, y up): a box holding it,
// else the horizontally nearest box of the point's height, else the box whose
// vertical centre is nearest; the first box wins ties.
std::optional<std::size_t> char_at(std::span<const CharBox> chars, Point p);

// The text position under a point of the page area; none off the pages or
// on a page whose text has not arrived.
std::optional<TextPosition> text_position_at(const ViewLayout& layout, std::span<const PageSize> pages,
                                             std::uint8_t rotation, Point area_point, Point scroll,
                                             const TextSource& text);

// The text from `start` to `end` (ordered, both included) as it is copied:
// line breaks where a box leaves the previous one's line, one break between
// pages that give text, no control characters, pages without text skipped.
// Indexes past a page's text are clamped.
std::string copy_text(TextPosition start, TextPosition end, const TextSource& text);

struct Selection {
    TextPosition anchor;
    TextPosition focus;
    TextPosition start() const { return std::min(anchor, focus); }
    TextPosition end() const { return std::max(anchor, focus); }
    bool empty() const { return anchor == focus; }
};

class TextSelection {
public:
    // A press beside any link: a selection starts at the position, or the
    // selection goes when there is none. Abandons a waiting copy.
    void press(std::optional<TextPosition> at);
    // While the button is down: true when the focus moved (redraw).
    bool drag(std::optional<TextPosition> at);
    // Ends a drag; a selection that selects nothing goes. True when selecting ended.
    bool release();
    // Anchor at the first character, focus at the end of the last page;
    // false, and nothing changed, without pages.
    bool select_all(std::uint64_t page_count);
    // A document opens or reloads: no selection, no drag, no waiting copy.
    void clear();
    // A press that followed a link leaves the selection but drops a waiting copy.
    void abandon_copy() { copy_pending_ = false; }

    // Whether every page the selection spans has its text (or the whole
    // extraction finished). True without a selection.
    bool text_ready(const TextSource& text) const;

    struct Copy {
        enum class Kind { Nothing, Wait, Text } kind = Kind::Nothing;
        std::string text;  // Text: never empty
    };
    // Nothing without a selection or when it gives no text; Wait (the copy
    // stays pending: ask for the whole text) while text is missing.
    Copy copy(const TextSource& text);
    // Run in every frame: the text of a waiting copy once it can be built.
    std::optional<std::string> resume_copy(const TextSource& text);

    const std::optional<Selection>& selection() const { return selection_; }
    bool selecting() const { return selecting_; }
    bool copy_pending() const { return copy_pending_; }

private:
    std::optional<Selection> selection_;
    bool selecting_ = false;
    bool copy_pending_ = false;
};

}  // namespace viewer
