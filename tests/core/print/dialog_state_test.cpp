/*
 * Drives the print dialog's state, the parsing of its copies text and the flow of a print command
 * through plain calls, with fixed printer data and no window. Choosing a printer or opening
 * preferences hands back a request, and its answer is applied later against that request. The
 * tests hold answers back and deliver them late or out of order, to show that an outdated one
 * changes nothing. Settings are compared in encoded form, so the same helper builds both the input
 * and the expected value.
 */
#include "core/print/print_dialog_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/print/print_flow.h"
#include "platform/printing_bytes.h"

namespace {

using print::Applied;
using print::PreferencesOutcome;
using print::PrintDialogState;
using print::RangeChoice;
using print::RangeError;
using Pages = std::vector<std::uint64_t>;

// The media name is the one part that varies, so it identifies whose settings a state holds: "a4"
// for the starting printer, "letter" or "b" for a later answer.
print::PrinterSettings settings_with(std::string media) {
    return print::PrinterSettings{
        .settings = platform::encode_print_options({{"media", std::move(media)}}),
        .metrics = {.physical_width = 4960, .physical_height = 7016, .printable_width = 4960, .printable_height = 7016},
    };
}

// Printer A, row 0, is held at the start. Page numbers given here count from 0, so the default
// current page 4 is the fifth of ten.
PrintDialogState make_state(std::uint64_t pages = 10, std::uint64_t current = 4) {
    return PrintDialogState({.names = {"A", "B", "C"}, .settings = settings_with("a4"), .selected = 0}, pages, current,
                            0);
}

// Passed to confirm, which thereby gets its way of writing copies into the settings from the
// caller.
std::vector<std::uint8_t> with_copies(std::span<const std::uint8_t> s, std::uint32_t copies, bool collate) {
    return platform::print_options_with_copies(s, copies, collate);
}

// Each row pairs a text with a validity flag and a number. Valid counts run from 1 to 99. A number
// outside that range is still reported if it fits 16 bits, so "65535" gives 65535 but "65536"
// gives 0, as unreadable text does. One leading plus is accepted, "+-3" is not.
TEST(PrintCopies, Table) {
    const std::vector<std::pair<std::string, print::Copies>> rows = {
        {"7", {true, 7}},     {" 7 ", {true, 7}},     {"+5", {true, 5}},      {"1", {true, 1}},
        {"99", {true, 99}},   {"0", {false, 0}},      {"100", {false, 100}},  {"-1", {false, 0}},
        {"1.5", {false, 0}},  {"", {false, 0}},       {"+", {false, 0}},      {"-", {false, 0}},
        {"65536", {false, 0}}, {"65535", {false, 65535}}, {"+-3", {false, 0}},
    };
    for (const auto& [text, copies] : rows) EXPECT_EQ(print::parse_copies(text), copies) << "'" << text << "'";
}

TEST(PrintDialogStateTest, PagesFollowTheChoice) {
    auto state = make_state(10, 42);
    EXPECT_EQ(state.range_choice(), RangeChoice::Current);
    EXPECT_EQ(state.pages(), Pages{9}) << "the current page is clamped to the last";
    EXPECT_EQ(state.printer_name(), "A");

    state.set_range_choice(0);
    EXPECT_EQ(state.pages().size(), 10u);
    EXPECT_EQ(state.pages().front(), 0u);
    // Row 2 is the custom range, whose text is still empty here. That is a different error from
    // text that cannot be read as a range, such as the reversed "7-3" below.
    state.set_range_choice(2);
    EXPECT_EQ(state.range_error(), RangeError::Empty);
    EXPECT_TRUE(state.pages().empty());
    EXPECT_FALSE(state.can_confirm());
    state.set_range_text("7-3");
    EXPECT_EQ(state.range_error(), RangeError::Invalid);
    state.set_range_text("2-4");
    EXPECT_FALSE(state.range_error());
    // The text counts pages from 1 and the result from 0, so "2-4" becomes 1, 2, 3.
    EXPECT_EQ(state.pages(), (Pages{1, 2, 3}));
    EXPECT_TRUE(state.can_confirm());
    // No selection counts as the current page, and the custom text is not read.
    state.set_range_text("x");
    state.set_range_choice(std::nullopt);
    EXPECT_EQ(state.pages(), Pages{9});
    EXPECT_FALSE(state.range_error());

    // The range is valid at this point, so the copies text alone blocks confirming.
    state.set_copies_text("0");
    EXPECT_FALSE(state.can_confirm());
    EXPECT_FALSE(state.confirm(with_copies));
    state.set_copies_text("100");
    EXPECT_FALSE(state.can_confirm());
}

TEST(PrintDialogStateTest, ConfirmWritesCopiesOnlyIntoTheJob) {
    auto state = make_state();
    state.set_range_choice(2);
    state.set_range_text("1-3");
    state.set_copies_text("2");
    const auto choices = state.confirm(with_copies);
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->printer, "A");
    EXPECT_EQ(choices->pages, (Pages{0, 1, 2}));
    // The remembered settings must equal the original ones without a copies entry, or this job's
    // count of 2 would carry over with them.
    EXPECT_EQ(choices->remembered_settings, settings_with("a4").settings);
    const auto job = platform::parse_print_options(choices->job_settings);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->at("copies"), "2");
    EXPECT_EQ(job->at("media"), "a4");
}

TEST(PrintDialogStateTest, PrinterChangesObeyTheGeneration) {
    auto state = make_state();
    EXPECT_FALSE(state.select_printer(0)) << "the held printer starts nothing";
    EXPECT_FALSE(state.select_printer(3));
    EXPECT_FALSE(state.select_printer(std::nullopt));

    // B then C before B answers: B's answer is void, C's applies.
    const auto b = state.select_printer(1);
    ASSERT_TRUE(b);
    EXPECT_TRUE(state.printer_loading());
    EXPECT_FALSE(state.can_confirm()) << "printing waits for the printer the dialog shows";
    EXPECT_FALSE(state.open_preferences());
    const auto c = state.select_printer(2);
    ASSERT_TRUE(c);
    // The row to go back to is that of the held printer A, not of B, which was picked in between
    // but never applied.
    EXPECT_EQ(c->previous_row, 0u);
    EXPECT_EQ(state.apply_printer_setup(*b, settings_with("b")), Applied::Dropped);
    EXPECT_EQ(state.printer_name(), "A");
    EXPECT_EQ(state.apply_printer_setup(*c, settings_with("letter")), Applied::Applied);
    EXPECT_EQ(state.printer_name(), "C");
    EXPECT_EQ(state.settings().settings, settings_with("letter").settings);
    EXPECT_TRUE(state.can_confirm());

    // A failure shows the held printer again and keeps its settings.
    const auto a = state.select_printer(0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->previous_row, 2u);
    // While loading, the row already follows the pick although the held printer is still C; the
    // failure below moves it back to 2.
    EXPECT_EQ(state.printer_row(), 0u);
    EXPECT_EQ(state.apply_printer_setup(*a, std::nullopt), Applied::Failed);
    EXPECT_EQ(state.printer_row(), 2u);
    EXPECT_EQ(state.printer_name(), "C");
    EXPECT_FALSE(state.printer_loading());

    // Going back to the held printer while another loads voids that load.
    const auto b2 = state.select_printer(1);
    // An empty result means there is nothing to load, yet the call still has an effect: it ends
    // the loading state and outdates the request for B.
    EXPECT_FALSE(state.select_printer(2));
    EXPECT_FALSE(state.printer_loading());
    EXPECT_EQ(state.apply_printer_setup(*b2, settings_with("b")), Applied::Dropped);
    EXPECT_EQ(state.printer_name(), "C");
}

TEST(PrintDialogStateTest, PreferencesObeyTheGeneration) {
    auto state = make_state();
    const auto first = state.open_preferences();
    const auto second = state.open_preferences();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name, "A");
    PreferencesOutcome accepted{.kind = PreferencesOutcome::Kind::Accepted, .settings = settings_with("letter")};
    // Opening preferences again outdates the first request, so even its accepted answer is
    // dropped.
    EXPECT_EQ(state.apply_preferences(first->generation, accepted), Applied::Dropped);
    EXPECT_EQ(state.apply_preferences(second->generation, {.kind = PreferencesOutcome::Kind::Cancelled}),
              Applied::Unchanged);
    EXPECT_EQ(state.settings().settings, settings_with("a4").settings);

    // A printer change after the preferences opened voids even an accepted answer.
    const auto third = state.open_preferences();
    const auto b = state.select_printer(1);
    // Picking B is enough to void the answer; its setup has not arrived yet.
    EXPECT_EQ(state.apply_preferences(third->generation, accepted), Applied::Dropped);
    EXPECT_EQ(state.apply_printer_setup(*b, settings_with("b")), Applied::Applied);
    const auto fourth = state.open_preferences();
    EXPECT_EQ(state.apply_preferences(fourth->generation, {.kind = PreferencesOutcome::Kind::Failed}), Applied::Failed);
    // A failed answer does not use up its generation: the same one still applies afterwards,
    // because neither a printer change nor another opening came between.
    EXPECT_EQ(state.apply_preferences(fourth->generation, accepted), Applied::Applied);
    EXPECT_EQ(state.printer_name(), "B");
    EXPECT_EQ(state.settings().settings, settings_with("letter").settings);
}

TEST(PrintFlowTest, States) {
    using print::FlowState;
    using print::PrintStart;
    print::PrintFlow flow;
    // Both refusals leave the flow idle, but with different results, so a caller can tell a
    // command to ignore from one that is not allowed.
    EXPECT_EQ(flow.start(false, true), PrintStart::Ignored);
    EXPECT_EQ(flow.start(true, false), PrintStart::NotAllowed);
    EXPECT_FALSE(flow.busy());
    EXPECT_EQ(flow.start(true, true), PrintStart::List);
    EXPECT_EQ(flow.start(true, true), PrintStart::Ignored) << "a second command while listing";
    EXPECT_FALSE(flow.start_printing());
    // The return value says whether a listing was awaited, not whether it succeeded: a failed one
    // is taken and leads back to idle.
    EXPECT_TRUE(flow.listed(false));
    EXPECT_EQ(flow.state(), FlowState::Idle);
    EXPECT_FALSE(flow.listed(true)) << "a late listing for an idle tab";

    ASSERT_EQ(flow.start(true, true), PrintStart::List);
    EXPECT_TRUE(flow.listed(true));
    EXPECT_EQ(flow.state(), FlowState::DialogOpen);
    EXPECT_TRUE(flow.dialog_closed());
    EXPECT_FALSE(flow.busy());

    ASSERT_EQ(flow.start(true, true), PrintStart::List);
    flow.listed(true);
    // Printing must start before the dialog reports its closing. In the other order, as in the
    // round above, the closing counts as a cancel and returns the flow to idle.
    EXPECT_TRUE(flow.start_printing());
    EXPECT_FALSE(flow.dialog_closed()) << "the dialog closing for the job is no cancel";
    EXPECT_EQ(flow.state(), FlowState::Printing);
    EXPECT_TRUE(flow.finished());
    // The job was already finished by the call above, so a repeated report is refused.
    EXPECT_FALSE(flow.finished());
    EXPECT_FALSE(flow.busy());
}

}  // namespace
