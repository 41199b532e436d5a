#pragma once
// What a tab remembers about an open under way: the page to return to, the
// history entry that waits for the document's pages, a reload that must keep
// the tab, and whether a typed password has been sent. No I/O; the view
// carries out the results.

#include <cstdint>
#include <optional>
#include <string>

#include "core/values/error_kinds.h"

namespace viewer {

// A history entry to write, with the page stored in it.
struct HistoryEntry {
    std::string path;
    std::uint64_t page = 0;
    bool operator==(const HistoryEntry&) const = default;
};

// What the first frame with pages asks of the view.
struct PagesStep {
    std::optional<std::uint64_t> go_to_page;  // already clamped to the page count, not animated
    bool reload_finished = false;
    std::optional<HistoryEntry> record;  // enter in the history and take the fresh history
    bool operator==(const PagesStep&) const = default;
};

// What the view does with a failure it took from the model.
struct FailureStep {
    bool prompt_password = false;  // else an error box for `kind`
    bool wrong_password = false;   // the prompt shows its "wrong password" line
    values::OpenErrorKind kind = values::OpenErrorKind::Other;
    bool close_if_empty = false;  // after the error box: ask the shell to close the tab
    bool operator==(const FailureStep&) const = default;
};

class OpenBookkeeping {
public:
    // A new file in this tab; `saved_page` is the history's page when restoring
    // pages is on. Returns the page the model opens at.
    std::uint64_t open_document(std::string path, std::optional<std::uint64_t> saved_page);

    // Reopening the tab's file at the current page; none (nothing to do) when
    // the model has no path.
    std::optional<std::uint64_t> reload(std::uint64_t current_page, bool has_path);

    // A reopen with a typed password; the pending history entry and the
    // restore target stay. Returns the page the model opens at.
    std::uint64_t open_with_password(std::uint64_t current_page);

    // Once per frame while the model has pages and no open is under way;
    // nothing while a password prompt waits (a reload's prompt leaves the
    // document shown before).
    PagesStep on_pages(std::uint64_t page_count);

    // A failure taken from the model. For anything but a password failure the
    // open is abandoned at once (`close_if_empty` tells whether the shell is
    // asked).
    FailureStep on_open_failed(values::OpenErrorKind kind, bool model_has_pages);

    // The prompt abandoned, or an open ending without a document. True when
    // the shell is to close the tab if it still shows nothing; a reload keeps
    // it, and any document it kept stays where the reader is.
    bool cancel_pending_open(bool model_has_pages);

    const std::optional<std::string>& history_pending_path() const { return history_path_; }
    std::uint64_t history_pending_page() const { return history_page_; }
    std::optional<std::uint64_t> restore_target() const { return restore_target_; }
    bool reloading() const { return reloading_; }
    bool password_tried() const { return password_tried_; }

private:
    std::optional<std::string> history_path_;
    std::uint64_t history_page_ = 0;
    std::optional<std::uint64_t> restore_target_;
    bool reloading_ = false;
    bool password_tried_ = false;
    bool prompt_pending_ = false;
};

}  // namespace viewer
