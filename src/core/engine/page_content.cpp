/*
 * Reads a page's text, links and label, and the sizes of a document's pages, through PDFium and
 * returns them as plain records. The text, link and size readers load each page they need
 * themselves and close it through scoped handles. Text goes in two steps: the engine's characters
 * are gathered raw, then join_characters, which makes no PDFium call, turns them into clean ones.
 * Links leading to a page are kept by index, and others only if their URI passes is_allowed_uri.
 */
#include "core/engine/page_content.h"

#include <algorithm>

#include "core/engine/text_util.h"
#include "platform/unicode.h"

namespace engine {

namespace p = pdfium;

namespace {

}  // namespace

std::optional<PageText> extract_page_text(const EngineDocument& document, std::uint64_t page) {
    const ScopedPage loaded = load_page(document.handle(), page);
    if (!loaded) return std::nullopt;
    // Declared after the page, so it is destroyed first: PDFium needs a text page closed before
    // the page it came from.
    const ScopedTextPage scoped_text = load_text_page(loaded.get());
    if (!scoped_text) return std::nullopt;
    const p::FPDF_TEXTPAGE text = scoped_text.get();
    std::vector<RawChar> raw;
    // PDFium gives -1 on error; the loop then does not run and the result is an empty text, not
    // none.
    const int n = p::FPDFText_CountChars(text);
    if (n > 0) raw.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        RawChar c{.code = p::FPDFText_GetUnicode(text, i), .box = std::nullopt};
        p::FS_RECTF r{};
        if (p::FPDFText_GetLooseCharBox(text, i, &r))
            c.box = CharBox{.character = 0, .left = r.left, .right = r.right, .top = r.top, .bottom = r.bottom};
        // Pushed even without a box, because join_characters pairs surrogate halves by adjacency
        // and a half without a box can borrow its partner's.
        raw.push_back(c);
    }
    return PageText{.chars = join_characters(raw)};
}

std::vector<CharBox> join_characters(const std::vector<RawChar>& raw) {
    // PDF page coordinates grow upwards, so top is the larger vertical value.
    auto normalised = [](const CharBox& b) {
        return CharBox{.character = 0,
                       .left = std::min(b.left, b.right),
                       .right = std::max(b.left, b.right),
                       .top = std::max(b.top, b.bottom),
                       .bottom = std::min(b.top, b.bottom)};
    };
    std::vector<CharBox> out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        unsigned int c = raw[i].code;
        std::optional<CharBox> box;
        // For example, 0xD83D followed by 0xDE00 becomes the single character 0x1F600.
        if (const auto joined = i + 1 < raw.size() ? unicode::join_surrogates(c, raw[i + 1].code) : std::nullopt) {
            // A character beyond the BMP may arrive as two halves: one
            // character covering both boxes.
            c = *joined;
            const auto& first = raw[i].box;
            const auto& second = raw[i + 1].box;
            // Steps over the second half even when neither has a box, so it is not met again as a
            // lone surrogate.
            ++i;
            if (first && second) {
                const CharBox a = normalised(*first);
                const CharBox b = normalised(*second);
                // The union of both boxes: halves spanning 10 to 14 and 14 to 20 give 10 to 20.
                box = CharBox{.character = 0,
                              .left = std::min(a.left, b.left),
                              .right = std::max(a.right, b.right),
                              .top = std::max(a.top, b.top),
                              .bottom = std::min(a.bottom, b.bottom)};
            } else if (first || second) {
                box = normalised(first ? *first : *second);
            }
        } else {
            if (c > 0x10FFFF || unicode::is_surrogate(c)) continue;
            if (raw[i].box) box = normalised(*raw[i].box);
        }
        if (!box) continue;
        box->character = c;
        out.push_back(*box);
    }
    return out;
}

// Only a copy is trimmed and lowercased, so extract_page_links keeps the URI in its own spelling.
bool is_allowed_uri(std::string_view uri) {
    std::string copy = trim_unicode(uri);
    for (char& ch : copy) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return copy.starts_with("http://") || copy.starts_with("mailto:") || copy.starts_with("https://");
}

std::vector<PageLink> extract_page_links(const EngineDocument& document, std::uint64_t page) {
    std::vector<PageLink> links;
    const ScopedPage loaded = load_page(document.handle(), page);
    if (!loaded) return links;
    const p::FPDF_DOCUMENT doc = document.handle();
    int position = 0;
    p::FPDF_LINK link = nullptr;
    while (p::FPDFLink_Enumerate(loaded.get(), &position, &link)) {
        p::FS_RECTF r{};
        if (!link || !p::FPDFLink_GetAnnotRect(link, &r)) continue;
        PageLink out{.target = {},
                     .left = std::min(r.left, r.right),
                     .top = std::max(r.top, r.bottom),
                     .right = std::max(r.left, r.right),
                     .bottom = std::min(r.top, r.bottom)};
        if (const p::FPDF_DEST dest = p::FPDFLink_GetDest(doc, link)) {
            const int index = p::FPDFDest_GetDestPageIndex(doc, dest);
            // A destination that resolves to no page falls through to the link's action, which may
            // still hold a URI.
            if (index != -1) {
                out.target.target = LinkTarget::Page{.index = static_cast<std::uint64_t>(index)};
                links.push_back(std::move(out));
                continue;
            }
        }
        const p::FPDF_ACTION action = p::FPDFLink_GetAction(link);
        if (!action || p::FPDFAction_GetType(action) != p::PDFACTION_URI) continue;
        const unsigned long length = p::FPDFAction_GetURIPath(doc, action, nullptr, 0);
        if (length == 0) continue;
        std::string bytes(length, '\0');
        const unsigned long got = p::FPDFAction_GetURIPath(doc, action, bytes.data(), length);
        if (got == 0 || got > length) continue;
        bytes.resize(got);
        while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        if (bytes.empty() || !unicode::is_valid_utf8(bytes) || !is_allowed_uri(bytes)) continue;
        out.target.target = LinkTarget::Uri{.uri = std::move(bytes)};
        links.push_back(std::move(out));
    }
    return links;
}

std::optional<std::string> read_page_label(const EngineDocument& document, std::uint64_t page) {
    // Checked before the cast, since PDFium takes the index as an int.
    if (page > kMaxPageIndex) return std::nullopt;
    const int index = static_cast<int>(page);
    // The length is in bytes of UTF-16LE with its terminator, so the label "iv" needs 6.
    const unsigned long length = p::FPDF_GetPageLabel(document.handle(), index, nullptr, 0);
    if (length == 0) return std::nullopt;
    std::vector<unsigned char> buffer(length);
    const unsigned long got = p::FPDF_GetPageLabel(document.handle(), index, buffer.data(), length);
    if (got == 0 || got > length) return std::nullopt;
    buffer.resize(got);
    auto label = utf16le_to_utf8(buffer);
    if (!label || label->empty()) return std::nullopt;
    return label;
}

std::vector<PageSize> collect_page_sizes(const EngineDocument& document) {
    std::vector<PageSize> sizes;
    for (std::uint64_t i = 0;; ++i) {
        const ScopedPage loaded = load_page(document.handle(), i);
        if (!loaded) break;
        sizes.push_back(PageSize{.width = p::FPDF_GetPageWidthF(loaded.get()),
                                 .height = p::FPDF_GetPageHeightF(loaded.get())});
    }
    return sizes;
}

}  // namespace engine
