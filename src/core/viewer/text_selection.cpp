/*
 * Finds the character under a point, follows a selection's anchor and focus through press, drag
 * and release, and builds the copied text. text_position_at yields the page and index that press
 * and drag take. copy first checks text_ready; if a page's text is missing it sets copy_pending_,
 * and resume_copy tries again until the text is there. press, select_all and clear drop a waiting
 * copy, so that it is not answered with the text of a newer selection.
 */
#include "core/viewer/text_selection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace viewer {

namespace {

// Boxes with swapped edges have a negative extent and fail here too.
bool real_box(const CharBox& b) { return b.right - b.left > kThinBox && b.top - b.bottom > kThinBox; }

// Tabs and line feeds count as controls, so the line breaks in a copy come only from box positions
// and page changes.
bool is_control(std::uint32_t c) { return c < 32 || (c >= 127 && c <= 159); }

void append_utf8(std::string& out, std::uint32_t c) {
    // The engine hands out scalar values only; anything else is not text.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: the top four bits, then two groups of six.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Each box's vertical centre lies within the other's extent, and the new box
// does not start far left of the previous one.
bool breaks_line(const CharBox& prev, const CharBox& c) {
    const float pc = (prev.top + prev.bottom) / 2;
    const float cc = (c.top + c.bottom) / 2;
    // After a box from 0 to 10, one from 4 to 12 stays on the line, as each holds the other's
    // centre (5 and 8). One from 6 to 14 misses the 5 and breaks.
    if (pc > c.top || cc > prev.top || c.bottom > pc || prev.bottom > cc) return true;
    // A step back of up to the new box's width, or 1 if that is larger, does not break the line.
    return c.left < prev.left - std::fmax(c.right - c.left, 1.0f);
}

}  // namespace

std::optional<std::size_t> char_at(std::span<const CharBox> chars, Point p) {
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const CharBox& b = chars[i];
        // Edges are inclusive, so a point on a shared edge goes to the lower index.
        if (real_box(b) && b.left <= p.x && p.x <= b.right && b.bottom <= p.y && p.y <= b.top) return i;
    }
    std::optional<std::size_t> best;
    float best_distance = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const CharBox& b = chars[i];
        if (!real_box(b) || !(b.bottom <= p.y && p.y <= b.top)) continue;
        const float d = p.x < b.left ? b.left - p.x : (p.x > b.right ? p.x - b.right : 0.0f);
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    if (best) return best;
    // Reached only while best is empty, so the first real box is taken before best_distance is
    // compared.
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const CharBox& b = chars[i];
        if (!real_box(b)) continue;
        const float d = std::fabs((b.top + b.bottom) / 2 - p.y);
        if (!best || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

std::optional<TextPosition> text_position_at(const ViewLayout& layout, std::span<const PageSize> pages,
                                             std::uint8_t rotation, Point area_point, Point scroll,
                                             const TextSource& text) {
    const auto at = page_point_at(layout, pages, rotation, area_point, scroll);
    if (!at) return std::nullopt;
    const std::vector<CharBox>* chars = text.page_text(at->page);
    if (!chars) return std::nullopt;
    const auto index = char_at(*chars, at->point);
    if (!index) return std::nullopt;
    return TextPosition{at->page, *index};
}

std::string copy_text(TextPosition start, TextPosition end, const TextSource& text) {
    std::string out;
    bool page_written = false;
    for (std::uint64_t p = start.page; p <= end.page; ++p) {
        const std::vector<CharBox>* chars = text.page_text(p);
        if (chars && !chars->empty()) {
            const std::uint64_t last = chars->size() - 1;
            const std::uint64_t from = p == start.page ? start.index : 0;
            // select_all leaves the largest possible index as its end; the minimum turns it into
            // the page's last character.
            const std::uint64_t to = p == end.page ? std::min(end.index, last) : last;
            // Fails when the start index lies past the page's text; the page then adds nothing,
            // not even a break.
            if (from <= to) {
                // The break between pages goes only between pages that give
                // text, so a page without text adds nothing, not even at the end.
                if (page_written) out += '\n';
                page_written = true;
                const CharBox* prev = nullptr;
                for (std::uint64_t i = from; i <= to; ++i) {
                    const CharBox& c = (*chars)[static_cast<std::size_t>(i)];
                    // A thin box never becomes prev, so breaks are judged between real boxes, but
                    // its character is still copied.
                    if (real_box(c)) {
                        if (prev && breaks_line(*prev, c)) out += '\n';
                        prev = &c;
                    }
                    if (!is_control(c.character)) append_utf8(out, c.character);
                }
            }
        }
        // With end.page at the largest value, ++p would wrap to 0 and the loop would never end.
        if (p == std::numeric_limits<std::uint64_t>::max()) break;
    }
    return out;
}

void TextSelection::press(std::optional<TextPosition> at) {
    copy_pending_ = false;
    if (at) {
        selection_ = Selection{*at, *at};
        selecting_ = true;
    } else {
        selection_.reset();
        selecting_ = false;
    }
}

bool TextSelection::drag(std::optional<TextPosition> at) {
    // Without a position under the pointer the last focus stays.
    if (!selecting_ || !at || !selection_ || selection_->focus == *at) return false;
    selection_->focus = *at;
    return true;
}

bool TextSelection::release() {
    if (!selecting_) return false;
    selecting_ = false;
    // Anchor and focus are still on the same character, so a plain click leaves no selection.
    if (selection_ && selection_->empty()) selection_.reset();
    return true;
}

bool TextSelection::select_all(std::uint64_t page_count) {
    if (page_count == 0) return false;
    // The last page's length may not be known yet, so the largest index stands for its end until
    // copy_text clamps it.
    selection_ = Selection{{0, 0}, {page_count - 1, std::numeric_limits<std::uint64_t>::max()}};
    selecting_ = false;
    copy_pending_ = false;
    return true;
}

void TextSelection::clear() {
    selection_.reset();
    selecting_ = false;
    copy_pending_ = false;
}

bool TextSelection::text_ready(const TextSource& text) const {
    // Once extraction has finished, a page still without text no longer holds up the copy;
    // copy_text skips it.
    if (!selection_ || text.whole_text_complete()) return true;
    const TextPosition start = selection_->start();
    const TextPosition end = selection_->end();
    for (std::uint64_t p = start.page; p <= end.page; ++p) {
        // Only null means missing: a loaded page with no characters is ready.
        if (!text.page_text(p)) return false;
        if (p == std::numeric_limits<std::uint64_t>::max()) break;
    }
    return true;
}

TextSelection::Copy TextSelection::copy(const TextSource& text) {
    if (!selection_ || selection_->empty()) {
        copy_pending_ = false;
        return {};
    }
    if (!text_ready(text)) {
        copy_pending_ = true;
        return {Copy::Kind::Wait, {}};
    }
    copy_pending_ = false;
    std::string out = copy_text(selection_->start(), selection_->end(), text);
    // A selection of control characters alone ends here, which keeps Kind::Text from carrying an
    // empty string.
    if (out.empty()) return {};
    return {Copy::Kind::Text, std::move(out)};
}

std::optional<std::string> TextSelection::resume_copy(const TextSource& text) {
    // Readiness is checked first so that copy clears copy_pending_ and the text is delivered once.
    if (!copy_pending_ || !text_ready(text)) return std::nullopt;
    Copy c = copy(text);
    if (c.kind != Copy::Kind::Text) return std::nullopt;
    // A member of a local is not moved implicitly on return, hence the explicit move.
    return std::move(c.text);
}

}  // namespace viewer
