#include "core/viewer/open_bookkeeping.h"

#include <algorithm>
#include <utility>

namespace viewer {

std::uint64_t OpenBookkeeping::open_document(std::string path, std::optional<std::uint64_t> saved_page) {
    password_tried_ = false;
    prompt_pending_ = false;
    restore_target_ = saved_page && *saved_page != 0 ? saved_page : std::nullopt;
    const std::uint64_t initial = restore_target_.value_or(0);
    history_path_ = std::move(path);
    history_page_ = initial;
    return initial;
}

std::optional<std::uint64_t> OpenBookkeeping::reload(std::uint64_t current_page, bool has_path) {
    if (!has_path) return std::nullopt;
    // A prompt of an earlier reload is moot: this one asks again if it must.
    prompt_pending_ = false;
    reloading_ = true;
    restore_target_ = current_page;
    return current_page;
}

std::uint64_t OpenBookkeeping::open_with_password(std::uint64_t current_page) {
    password_tried_ = true;
    prompt_pending_ = false;
    return current_page;
}

PagesStep OpenBookkeeping::on_pages(std::uint64_t page_count) {
    PagesStep step;
    // A reload's prompt: the pages are the document kept meanwhile.
    if (page_count == 0 || prompt_pending_) return step;
    if (restore_target_) {
        step.go_to_page = std::min(*restore_target_, page_count - 1);
        restore_target_.reset();
    }
    if (reloading_) {
        reloading_ = false;
        step.reload_finished = true;
    }
    if (history_path_) {
        step.record = HistoryEntry{std::move(*history_path_), history_page_};
        history_path_.reset();
    }
    return step;
}

FailureStep OpenBookkeeping::on_open_failed(values::OpenErrorKind kind, bool model_has_pages) {
    FailureStep step;
    step.kind = kind;
    step.wrong_password = password_tried_;
    if (kind == values::OpenErrorKind::Password) {
        // Kept: a document opened with the typed password still enters the history.
        step.prompt_password = true;
        prompt_pending_ = true;
        return step;
    }
    step.close_if_empty = cancel_pending_open(model_has_pages);
    return step;
}

bool OpenBookkeeping::cancel_pending_open(bool model_has_pages) {
    history_path_.reset();
    prompt_pending_ = false;
    if (std::exchange(reloading_, false)) {
        // Any pages shown are the document the reload kept, where the reader left it.
        restore_target_.reset();
        return false;
    }
    return !model_has_pages;
}

}  // namespace viewer
