#pragma once
// The print dialog's state without its widgets: printers, the held printer
// and its settings, copies, the page choice and the pages it gives, and the
// request generation that voids a late answer for an earlier printer change
// or preferences request. UI thread only; the widgets read it and call its
// actions.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/print/page_range.h"
#include "core/print/printer_list.h"

namespace print {

enum class RangeChoice : std::uint8_t { All = 0, Current = 1, Custom = 2 };

struct Copies {
    bool valid = false;  // 1 to 99
    std::uint16_t count = 0;
    bool operator==(const Copies&) const = default;
};
inline constexpr std::uint16_t kMaxCopies = 99;

// Trimmed text of one optional '+' and decimal digits, at most 65535.
Copies parse_copies(std::string_view text);

// What a confirm hands to the start of the job.
struct PrintChoices {
    std::string printer;
    std::vector<std::uint8_t> job_settings;  // with the copies written in
    std::vector<std::uint64_t> pages;
    std::vector<std::uint8_t> remembered_settings;  // unedited: never the copies
};

// Writes copies and collation into settings bytes (the backend's with_copies).
using WithCopies = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>, std::uint32_t, bool)>;

struct PrinterRequest {
    std::uint64_t generation = 0;
    std::string name;
    std::size_t previous_row = 0;
};

struct PreferencesRequest {
    std::uint64_t generation = 0;
    std::string name;
    std::vector<std::uint8_t> settings;
};

// The preferences dialog's answer.
struct PreferencesOutcome {
    enum class Kind : std::uint8_t { Accepted, Cancelled, Failed };
    Kind kind = Kind::Cancelled;
    PrinterSettings settings;  // when accepted
};

enum class Applied : std::uint8_t {
    Dropped,  // a newer request came in between: nothing changed
    Applied,
    Unchanged,  // cancelled preferences
    Failed,     // the caller shows the printer failure
};

class PrintDialogState {
public:
    PrintDialogState(PrinterList list, std::uint64_t page_count, std::uint64_t current_page, std::uint8_t rotation);

    const std::vector<std::string>& printers() const { return printers_; }
    const std::string& printer_name() const { return printer_name_; }
    const PrinterSettings& settings() const { return settings_; }
    // The row the printer choice shows; may run ahead of printer_name while
    // its settings load.
    std::size_t printer_row() const { return printer_row_; }
    const std::vector<std::uint64_t>& pages() const { return pages_; }
    RangeChoice range_choice() const { return choice_; }
    const std::string& range_text() const { return range_text_; }
    std::optional<RangeError> range_error() const { return range_error_; }
    const std::string& copies_text() const { return copies_text_; }
    Copies copies() const { return parse_copies(copies_text_); }
    std::uint64_t page_count() const { return page_count_; }
    std::uint64_t current_page() const { return current_page_; }
    std::uint8_t rotation() const { return rotation_; }
    // A printer change is loading: printing and the preferences wait, so the
    // job goes to the printer the dialog shows.
    bool printer_loading() const { return pending_printer_.has_value(); }
    bool can_confirm() const;

    // Each recomputes the pages. A row that is no choice counts as Current.
    void set_range_choice(std::optional<std::size_t> row);
    void set_range_text(std::string text);
    void set_copies_text(std::string text) { copies_text_ = std::move(text); }

    // None unless can_confirm.
    std::optional<PrintChoices> confirm(const WithCopies& with_copies) const;

    // None when the row is no printer or the held one; else the request to
    // load, and the row shows the new printer.
    std::optional<PrinterRequest> select_printer(std::optional<std::size_t> row);
    // Failed leaves the held printer and shows its row again.
    Applied apply_printer_setup(const PrinterRequest& request, std::optional<PrinterSettings> loaded);

    // None while a printer change loads.
    std::optional<PreferencesRequest> open_preferences();
    Applied apply_preferences(std::uint64_t generation, PreferencesOutcome outcome);

private:
    void update_pages();

    std::vector<std::string> printers_;
    std::string printer_name_;
    PrinterSettings settings_;
    std::size_t printer_row_ = 0;
    std::vector<std::uint64_t> pages_;
    RangeChoice choice_ = RangeChoice::Current;
    std::string range_text_;
    std::optional<RangeError> range_error_;
    std::string copies_text_ = "1";
    std::uint64_t page_count_ = 0;
    std::uint64_t current_page_ = 0;
    std::uint8_t rotation_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<std::uint64_t> pending_printer_;
};

}  // namespace print
