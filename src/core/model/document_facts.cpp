#include "core/model/document_facts.h"

#include <utility>

#include "core/util/paths.h"

namespace model {

namespace {

bool ascii_equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace

std::optional<std::uint64_t> DocumentFacts::find_page_label(const std::string& text) const {
    for (std::size_t i = 0; i < page_labels_.size(); ++i)
        if (ascii_equal_ignoring_case(page_labels_[i], text)) return i;
    return std::nullopt;
}

void DocumentFacts::reset_for_open(const std::string& new_path) {
    const auto name = util::to_fs_path(new_path).filename();
    if (name.empty()) {
        file_name_.reset();
    } else {
        const auto utf8 = name.u8string();
        file_name_ = std::string(utf8.begin(), utf8.end());
    }
    path_ = new_path;
    page_sizes_.clear();
    page_labels_.clear();
    labels_complete_ = false;
    outline_.clear();
    title_.clear();
    author_.clear();
    creation_date_.clear();
    pdf_version_.clear();
    file_size_.reset();
    can_print_ = false;
    can_edit_ = false;
    open_failure_.reset();
}

std::optional<OpenFailure> DocumentFacts::take_open_failure() { return std::exchange(open_failure_, std::nullopt); }

void DocumentFacts::apply(engine::EngineReply::Opened& reply) {
    auto& info = reply.info;
    file_size_ = info.file_size;
    title_ = std::move(info.title);
    author_ = std::move(info.author);
    creation_date_ = std::move(info.creation_date);
    pdf_version_ = std::move(info.pdf_version);
    can_print_ = info.can_print;
    can_edit_ = info.can_edit;
    page_sizes_ = std::move(info.page_sizes);
    page_labels_ = std::move(info.page_labels);
    outline_ = std::move(info.outline);
}

void DocumentFacts::apply(engine::EngineReply::OpenFailed& reply) {
    if (path_ && util::to_fs_path(*path_) == util::to_fs_path(reply.path)) {
        file_name_.reset();
        path_.reset();
    }
    open_failure_ = OpenFailure{.path = std::move(reply.path), .kind = reply.kind};
}

void DocumentFacts::apply(engine::EngineReply::PageLabels& reply) {
    if (page_sizes_.empty()) return;
    for (auto& [page, label] : reply.labels)
        if (page < page_labels_.size()) page_labels_[page] = std::move(label);
    labels_complete_ = reply.done;
}

}  // namespace model
