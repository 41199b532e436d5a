/*
 * Keeps the print dialog's choices consistent while printer settings and preferences load
 * elsewhere. Range edits rebuild the page list at once, whereas a printer change or preferences
 * request hands out a numbered request whose answer comes back through the matching apply call.
 * Both kinds share one generation counter, so issuing either voids whatever was outstanding. The
 * held printer's name and settings change together, and only when a load succeeds.
 */
#include "core/print/print_dialog_state.h"

#include <algorithm>
#include <utility>

namespace print {

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

Copies parse_copies(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    // Trimming is over by now, so "+5" parses while "++5" and "+ 5" fail in the digit loop.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return {};
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return {};
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so value peaks at 655359 and cannot overflow.
        if (value > 65535) return {};
    }
    const auto count = static_cast<std::uint16_t>(value);
    // 0 and 100 come back invalid but keep their count; text that does not parse gives count 0.
    return Copies{.valid = count >= 1 && count <= kMaxCopies, .count = count};
}

PrintDialogState::PrintDialogState(PrinterList list, std::uint64_t page_count, std::uint64_t current_page,
                                   std::uint8_t rotation)
    : printers_(std::move(list.names)),
      settings_(std::move(list.settings)),
      printer_row_(static_cast<std::size_t>(list.selected)),
      page_count_(page_count),
      current_page_(current_page),
      rotation_(rotation) {
    // A selection outside the list leaves the name empty, and open_preferences then refuses.
    if (list.selected < printers_.size()) printer_name_ = printers_[printer_row_];
    update_pages();
}

bool PrintDialogState::can_confirm() const {
    return !pages_.empty() && !range_error_ && copies().valid && !pending_printer_;
}

void PrintDialogState::set_range_choice(std::optional<std::size_t> row) {
    choice_ = row && *row <= 2 ? static_cast<RangeChoice>(*row) : RangeChoice::Current;
    update_pages();
}

void PrintDialogState::set_range_text(std::string text) {
    range_text_ = std::move(text);
    update_pages();
}

void PrintDialogState::update_pages() {
    // Clearing both first means a bad custom range leaves no pages, and switching to another
    // choice drops its error.
    range_error_.reset();
    pages_.clear();
    switch (choice_) {
    case RangeChoice::All:
        pages_.reserve(page_count_);
        for (std::uint64_t p = 0; p < page_count_; ++p) pages_.push_back(p);
        break;
    case RangeChoice::Custom:
        if (auto parsed = parse_page_range(range_text_, page_count_)) {
            pages_ = std::move(*parsed);
        } else {
            range_error_ = parsed.error();
        }
        break;
    case RangeChoice::Current:
        // Clamped to the last page: index 9 in a document of 5 pages gives 4.
        pages_.push_back(std::min(current_page_, page_count_ == 0 ? 0 : page_count_ - 1));
        break;
    }
}

std::optional<PrintChoices> PrintDialogState::confirm(const WithCopies& with_copies) const {
    if (!can_confirm()) return std::nullopt;
    const Copies count = copies();
    // The copies go only into the job's bytes, with collation on from 2 copies; settings_ stays as
    // it was.
    return PrintChoices{.printer = printer_name_,
                        .job_settings = with_copies(settings_.settings, count.count, count.count >= 2),
                        .pages = pages_,
                        .remembered_settings = settings_.settings};
}

std::optional<PrinterRequest> PrintDialogState::select_printer(std::optional<std::size_t> row) {
    if (!row || *row >= printers_.size()) return std::nullopt;
    const std::string& name = printers_[*row];
    if (name == printer_name_) {
        // Back on the held printer: a change still loading is void.
        if (pending_printer_) ++generation_;
        pending_printer_.reset();
        printer_row_ = *row;
        return std::nullopt;
    }
    // Looked up by the held name because printer_row_ may already show a pending pick: holding row
    // 0 and choosing 1, then 2, gives previous_row 0 both times.
    const auto held = std::ranges::find(printers_, printer_name_);
    PrinterRequest request{.generation = ++generation_,
                           .name = name,
                           .previous_row = held == printers_.end() ? 0 : static_cast<std::size_t>(held - printers_.begin())};
    pending_printer_ = request.generation;
    printer_row_ = *row;
    return request;
}

Applied PrintDialogState::apply_printer_setup(const PrinterRequest& request, std::optional<PrinterSettings> loaded) {
    // Tested before the reset, or a late answer to request 1 would clear the pending mark of
    // request 2.
    if (request.generation != generation_) return Applied::Dropped;
    pending_printer_.reset();
    if (!loaded) {
        printer_row_ = request.previous_row;
        return Applied::Failed;
    }
    printer_name_ = request.name;
    settings_ = std::move(*loaded);
    return Applied::Applied;
}

std::optional<PreferencesRequest> PrintDialogState::open_preferences() {
    // While a change loads, settings_ still belongs to the held printer, not the one shown.
    if (pending_printer_ || printer_name_.empty()) return std::nullopt;
    // The new generation voids an earlier preferences request too, but pending_printer_ stays
    // unset, so confirming is still possible.
    return PreferencesRequest{.generation = ++generation_, .name = printer_name_, .settings = settings_.settings};
}

Applied PrintDialogState::apply_preferences(std::uint64_t generation, PreferencesOutcome outcome) {
    // Choosing another printer meanwhile has raised the generation, so these settings cannot land
    // on the wrong printer.
    if (generation != generation_) return Applied::Dropped;
    switch (outcome.kind) {
    case PreferencesOutcome::Kind::Accepted:
        settings_ = std::move(outcome.settings);
        return Applied::Applied;
    case PreferencesOutcome::Kind::Cancelled:
        return Applied::Unchanged;
    case PreferencesOutcome::Kind::Failed:
        return Applied::Failed;
    }
    return Applied::Unchanged;
}

}  // namespace print
