#pragma once
// The document part of the model: what an open tells about the file and
// its pages, the labels as they arrive, and the file the tab shows or
// failed to open. UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/protocol.h"
#include "core/model/model_values.h"

namespace model {

class DocumentFacts {
public:
    const std::vector<engine::PageSize>& page_sizes() const { return info_.page_sizes; }
    std::size_t page_count() const { return info_.page_sizes.size(); }
    bool has_pages() const { return !info_.page_sizes.empty(); }
    // One entry a page, empty where none is known yet.
    const std::vector<std::string>& page_labels() const { return info_.page_labels; }
    bool labels_complete() const { return labels_complete_; }
    const std::vector<engine::OutlineEntry>& outline() const { return info_.outline; }

    std::optional<std::uint64_t> file_size() const { return info_.file_size; }
    const std::string& title() const { return info_.title; }
    const std::string& author() const { return info_.author; }
    const std::string& creation_date() const { return info_.creation_date; }
    const std::string& pdf_version() const { return info_.pdf_version; }
    bool can_print() const { return info_.can_print; }
    bool can_edit() const { return info_.can_edit; }

    // The file the tab shows or is opening, also while its open waits on a
    // password; none once an open ended without it.
    const std::optional<std::string>& file_name() const { return file_name_; }
    const std::optional<std::string>& path() const { return path_; }
    // The last open's failure until the view takes it.
    const std::optional<OpenFailure>& open_failure() const { return open_failure_; }

    // The first page whose label is the text, ignoring ASCII case.
    std::optional<std::uint64_t> find_page_label(const std::string& text) const;

    // The model's operations.

    // A new file: its name and path, nothing else known yet.
    void reset_for_open(const std::string& path);
    std::optional<OpenFailure> take_open_failure();
    // The open came to nothing (its password prompt abandoned): the file goes.
    void forget_file();

    void apply(engine::EngineReply::Opened& reply);
    void apply(engine::EngineReply::OpenFailed& reply);
    // Without pages these are the previous file's; their done flag must not
    // mark the new file's labels complete.
    void apply(engine::EngineReply::PageLabels& reply);
    void apply(const engine::EngineReply::PageSizes& reply);

private:
    // As the open reported it, with labels filled in as they arrive.
    engine::DocumentInfo info_;
    bool labels_complete_ = false;

    std::optional<std::string> file_name_;
    std::optional<std::string> path_;
    std::optional<OpenFailure> open_failure_;
};

}  // namespace model
