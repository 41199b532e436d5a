/*
 * Checks the rules that turn a message box request into what is shown and answered, and the small
 * tables that name buttons, failures and files. resolve takes the options and a set of labels and
 * gives the buttons, the answers of Enter and Escape, the position of the first focus and the
 * final texts. The label provider is state of the whole process, so the other tests that need
 * labels pass builtin_labels in directly.
 */
#include <gtest/gtest.h>

#include "core/message_box/box_texts.h"
#include "core/message_box/message_box_types.h"

using B = MessageBoxButton;
using S = MessageBoxButtons;

namespace {

ResolvedMessageBox resolve_of(S set, std::optional<B> def = std::nullopt) {
    MessageBoxOptions o;
    o.buttons = set;
    o.default_button = def;
    return message_box::resolve(o, message_box::builtin_labels());
}

}  // namespace

// The expected values follow three rules. Enter gives the default if one was asked for, otherwise
// the first button, or Retry for AbortRetryIgnore. Escape gives Cancel if the set shows it,
// otherwise the same as Enter. The focus is the index of the Enter answer among the buttons, or 0
// if it is not there: RetryCancel with default Ok gives Ok, Cancel and 0.
TEST(MessageBoxResolve, SixSetsWithAndWithoutDefault) {
    struct Case {
        S set;
        std::optional<B> def;
        std::vector<B> buttons;
        B enter, escape;
        std::size_t focus;
    };
    const Case cases[] = {
        {S::Ok, {}, {B::Ok}, B::Ok, B::Ok, 0},
        {S::OkCancel, {}, {B::Ok, B::Cancel}, B::Ok, B::Cancel, 0},
        {S::YesNo, {}, {B::Yes, B::No}, B::Yes, B::Yes, 0},
        {S::YesNoCancel, {}, {B::Yes, B::No, B::Cancel}, B::Yes, B::Cancel, 0},
        {S::RetryCancel, {}, {B::Retry, B::Cancel}, B::Retry, B::Cancel, 0},
        {S::AbortRetryIgnore, {}, {B::Abort, B::Retry, B::Ignore}, B::Retry, B::Retry, 1},
        {S::YesNo, B::No, {B::Yes, B::No}, B::No, B::No, 1},
        {S::YesNoCancel, B::Cancel, {B::Yes, B::No, B::Cancel}, B::Cancel, B::Cancel, 2},
        {S::OkCancel, B::Cancel, {B::Ok, B::Cancel}, B::Cancel, B::Cancel, 1},
        {S::AbortRetryIgnore, B::Ignore, {B::Abort, B::Retry, B::Ignore}, B::Ignore, B::Ignore, 2},
        // A default the set does not show is used as given; the focus starts on the first button.
        {S::Ok, B::Cancel, {B::Ok}, B::Cancel, B::Cancel, 0},
        {S::YesNo, B::Retry, {B::Yes, B::No}, B::Retry, B::Retry, 0},
        {S::RetryCancel, B::Ok, {B::Retry, B::Cancel}, B::Ok, B::Cancel, 0},
    };
    for (const auto& c : cases) {
        // A case without a default is traced under the name of Ok, and the set appears as its
        // number.
        SCOPED_TRACE(std::string(message_box::button_name(c.def.value_or(B::Ok))) + " set " +
                     std::to_string(static_cast<int>(c.set)));
        const auto r = resolve_of(c.set, c.def);
        EXPECT_EQ(r.buttons, c.buttons);
        EXPECT_EQ(r.enter_answer, c.enter);
        EXPECT_EQ(r.escape_answer, c.escape);
        EXPECT_EQ(r.focus_position, c.focus);
    }
}

TEST(MessageBoxResolve, OverridesReplaceSingleTextsEvenWhenNotShown) {
    MessageBoxOptions o;
    o.buttons = S::Ok;
    // The overrides are optional as a whole, so they must exist before single texts can be set in
    // them.
    o.labels = MessageBoxLabelOverrides{};
    o.labels->yes = "Sure";
    o.labels->ok = "";  // an empty override is still an override
    const auto r = message_box::resolve(o, message_box::builtin_labels());
    EXPECT_EQ(r.labels, (MessageBoxLabels{"", "Cancel", "Sure", "No", "Retry", "Abort", "Ignore"}));
}

// The first provider stays for the rest of the process and a second call changes nothing. The
// check against the built-in labels therefore has to come before the first call, in a process
// where no provider has been set.
TEST(MessageBoxResolve, LabelProviderIsWrittenOnce) {
    EXPECT_EQ(message_box::button_labels(), message_box::builtin_labels());
    message_box::set_label_provider([] { return MessageBoxLabels{"1", "2", "3", "4", "5", "6", "7"}; });
    message_box::set_label_provider([] { return MessageBoxLabels{"x", "x", "x", "x", "x", "x", "x"}; });
    EXPECT_EQ(message_box::button_labels(), (MessageBoxLabels{"1", "2", "3", "4", "5", "6", "7"}));
}

TEST(MessageBoxResolve, NamesRoundTrip) {
    for (const auto b : message_box::kAllButtons) EXPECT_EQ(message_box::parse_button(message_box::button_name(b)), b);
    EXPECT_EQ(message_box::element_id(B::Ignore), "ignore");
    // Names are read without regard to letter case, and an unknown name gives no value rather than
    // a default.
    EXPECT_EQ(message_box::parse_buttons("abortretryignore"), S::AbortRetryIgnore);
    EXPECT_EQ(message_box::parse_icon("Question"), MessageBoxIcon::Question);
    EXPECT_FALSE(message_box::parse_button("Maybe"));
}

TEST(ProgramBoxTexts, KeysOfEachFailure) {
    using values::OpenErrorKind;
    EXPECT_EQ(message_box::open_error_key(OpenErrorKind::Format), "error.open_format");
    EXPECT_EQ(message_box::open_error_key(OpenErrorKind::File), "error.open_file");
    EXPECT_EQ(message_box::open_error_key(OpenErrorKind::Password), "error.open_other");
    EXPECT_EQ(message_box::open_error_key(OpenErrorKind::Other), "error.open_other");
    // A number without a key of its own falls back to the general text, which Password shares.
    EXPECT_EQ(message_box::open_error_key(static_cast<OpenErrorKind>(7)), "error.open_other");
    const char* print[] = {"print.failed_no_printer", "print.failed_printer", "print.failed_render",
                           "print.failed_spool", "print.failed_other", "print.failed_no_printer"};
    // The array index is the number of the error. 0 to 4 have their own keys; 5 and, below, -1 get
    // the key of 0.
    for (int kind = 0; kind < 6; ++kind)
        EXPECT_EQ(message_box::print_error_key(static_cast<values::PrintError>(kind)), print[kind]) << kind;
    EXPECT_EQ(message_box::print_error_key(static_cast<values::PrintError>(-1)), "print.failed_no_printer");
    EXPECT_EQ(message_box::bookmark_error_key(BookmarkError::PageExists), "bookmark.error_page");
    EXPECT_EQ(message_box::bookmark_error_key(BookmarkError::NameExists), "bookmark.error_name");
    EXPECT_EQ(message_box::bookmark_error_key(BookmarkError::Missing), "bookmark.error_missing");
}

TEST(ProgramBoxTexts, DisplayFileName) {
    EXPECT_EQ(message_box::display_file_name("/docs/report.pdf"), "report.pdf");
    EXPECT_EQ(message_box::display_file_name("report.pdf"), "report.pdf");
    // A slash at the end is dropped before the last part is taken. Where no file name can be
    // found, as for "/" or a path ending in "..", the path comes back as given.
    EXPECT_EQ(message_box::display_file_name("/docs/"), "docs");
    EXPECT_EQ(message_box::display_file_name("/"), "/");
    EXPECT_EQ(message_box::display_file_name(""), "");
    EXPECT_EQ(message_box::display_file_name("/docs/.."), "/docs/..");
#ifdef _WIN32
    // A backslash separates folders on Windows alone; elsewhere it is an ordinary character of a
    // name.
    EXPECT_EQ(message_box::display_file_name("C:\\docs\\report.pdf"), "report.pdf");
    EXPECT_EQ(message_box::display_file_name("C:\\"), "C:\\");
#endif
}
