/*
 * Holds the facts an open reports about one document, together with the path shown and the last
 * open failure, and updates them from engine replies. MainModel calls reset_for_open before an
 * open's answer is applied, so info_ starts blank. Opened then fills it whole, while PageSizes and
 * PageLabels overwrite single entries in place and never grow the vectors.
 */
#include "core/model/document_facts.h"

#include <algorithm>
#include <utility>

#include "core/util/paths.h"

namespace model {

namespace {

bool ascii_equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, so bytes of other letters must match exactly.
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint64_t> DocumentFacts::find_page_label(const std::string& text) const {
    // Empty text matches the first page whose label is empty.
    for (std::size_t i = 0; i < info_.page_labels.size(); ++i)
        if (ascii_equal_ignoring_case(info_.page_labels[i], text)) return i;
    return std::nullopt;
}

void DocumentFacts::reset_for_open(const std::string& new_path) {
    file_name_ = util::file_name(new_path);
    path_ = new_path;
    info_ = engine::DocumentInfo{};
    labels_complete_ = false;
    open_failure_.reset();
}

std::optional<OpenFailure> DocumentFacts::take_open_failure() { return std::exchange(open_failure_, std::nullopt); }

void DocumentFacts::apply(engine::EngineReply::Opened& reply) {
    // Leaves labels_complete_ alone, so the flag has to be cleared by reset_for_open beforehand.
    info_ = std::move(reply.info);
}

void DocumentFacts::forget_file() {
    file_name_.reset();
    path_.reset();
}

void DocumentFacts::apply(engine::EngineReply::OpenFailed& reply) {
    // A reopen that failed leaves the document, and so its file. An open
    // that asks for a password is not over: until its prompt is answered
    // the file is the tab's, and its history entry stays an open one's.
    const bool waits_for_password = reply.kind == values::OpenErrorKind::Password;
    // Compared before the next line moves reply.path away.
    if (!reply.kept && !waits_for_password && path_ && util::same_path(*path_, reply.path)) forget_file();
    open_failure_ = OpenFailure{.path = std::move(reply.path), .kind = reply.kind};
}

void DocumentFacts::apply(const engine::EngineReply::PageSizes& reply) {
    std::vector<engine::PageSize>& sizes = info_.page_sizes;
    if (reply.first >= sizes.size()) return;
    // With 10 pages, first 8 and 5 sizes, n is min(5, 2) = 2, so pages 8 and 9 change. The check
    // above keeps the subtraction from wrapping.
    const std::size_t n = std::min(reply.sizes.size(), sizes.size() - static_cast<std::size_t>(reply.first));
    std::copy_n(reply.sizes.begin(), n, sizes.begin() + static_cast<std::ptrdiff_t>(reply.first));
}

void DocumentFacts::apply(engine::EngineReply::PageLabels& reply) {
    if (info_.page_sizes.empty()) return;
    for (auto& [page, label] : reply.labels)
        if (page < info_.page_labels.size()) info_.page_labels[page] = std::move(label);
    labels_complete_ = reply.done;
}

}  // namespace model
