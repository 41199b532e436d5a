#include "core/viewer/open_bookkeeping.h"

#include <gtest/gtest.h>

namespace {

using values::OpenErrorKind;
using viewer::HistoryEntry;
using viewer::OpenBookkeeping;
using viewer::PagesStep;

TEST(OpenBookkeeping, RestoredPageIsReachedClampedAndEnteredOnce) {
    const struct {
        std::optional<std::uint64_t> saved;
        std::uint64_t page_count;
        std::uint64_t want_initial;
        std::optional<std::uint64_t> want_go_to;
    } cases[] = {
        {std::nullopt, 5, 0, std::nullopt},  // restoring off, or no entry
        {0, 5, 0, std::nullopt},             // a saved first page restores nothing
        {3, 5, 3, 3},
        {9, 5, 9, 4},  // beyond the new page count: the last page
        {1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved.value_or(999));
        OpenBookkeeping b;
        EXPECT_EQ(b.open_document("/d/a.pdf", c.saved), c.want_initial);
        EXPECT_EQ(b.on_pages(0), PagesStep{}) << "no pages yet: nothing taken";
        EXPECT_EQ(b.on_pages(c.page_count), (PagesStep{c.want_go_to, false, HistoryEntry{"/d/a.pdf", c.want_initial}}));
        EXPECT_EQ(b.on_pages(c.page_count), PagesStep{}) << "taken once";
    }
}

TEST(OpenBookkeeping, PasswordRetriesEnterHistoryOnceWithFirstAttemptsPage) {
    OpenBookkeeping b;
    EXPECT_EQ(b.open_document("/d/lock.pdf", 6), 6u);

    auto failed = b.on_open_failed(OpenErrorKind::Password, false);
    EXPECT_TRUE(failed.prompt_password);
    EXPECT_FALSE(failed.wrong_password);
    EXPECT_FALSE(failed.close_if_empty);
    EXPECT_TRUE(b.history_pending_path());

    // The view's current page went to 0 with the open; the reopen starts there.
    EXPECT_EQ(b.open_with_password(0), 0u);
    for (int wrong = 0; wrong < 2; ++wrong) {
        failed = b.on_open_failed(OpenErrorKind::Password, false);
        EXPECT_TRUE(failed.prompt_password);
        EXPECT_TRUE(failed.wrong_password);
        b.open_with_password(0);
    }

    EXPECT_EQ(b.on_pages(10), (PagesStep{6, false, HistoryEntry{"/d/lock.pdf", 6}}));
    EXPECT_EQ(b.on_pages(10), PagesStep{});
    EXPECT_TRUE(b.password_tried()) << "stays until the next new file";

    // A later reload that needs the password again shows the wrong line at once.
    ASSERT_EQ(b.reload(2, true), 2u);
    EXPECT_TRUE(b.on_open_failed(OpenErrorKind::Password, false).wrong_password);

    b.open_document("/d/other.pdf", std::nullopt);
    EXPECT_FALSE(b.password_tried());
}

TEST(OpenBookkeeping, FailuresDropHistoryAndCloseOnlyATabLeftEmpty) {
    const struct {
        OpenErrorKind kind;
        bool reload;
        bool model_has_pages;
        bool want_close;
    } cases[] = {
        {OpenErrorKind::Format, false, false, true}, {OpenErrorKind::File, false, false, true},
        {OpenErrorKind::Other, false, false, true},  {OpenErrorKind::Format, false, true, false},
        {OpenErrorKind::Format, true, false, false},  // a reload keeps its tab, empty
        {OpenErrorKind::File, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind) * 10 + c.reload);
        OpenBookkeeping b;
        b.open_document("/d/a.pdf", 2);
        if (c.reload) {
            ASSERT_TRUE(b.on_pages(4).record);
            b.reload(3, true);
        }
        const auto step = b.on_open_failed(c.kind, c.model_has_pages);
        EXPECT_FALSE(step.prompt_password);
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.close_if_empty, c.want_close);
        EXPECT_FALSE(b.history_pending_path()) << "a failed file is never entered";
        EXPECT_FALSE(b.reloading());
    }
}

TEST(OpenBookkeeping, CancelledPromptAbandonsTheOpen) {
    const struct {
        bool reload;
        bool model_has_pages;
        bool want_close;
    } cases[] = {{false, false, true}, {false, true, false}, {true, false, false}};
    for (const auto& c : cases) {
        OpenBookkeeping b;
        b.open_document("/d/lock.pdf", std::nullopt);
        if (c.reload) b.reload(0, true);
        ASSERT_TRUE(b.on_open_failed(OpenErrorKind::Password, false).prompt_password);
        EXPECT_EQ(b.cancel_pending_open(c.model_has_pages), c.want_close);
        EXPECT_FALSE(b.history_pending_path());
        EXPECT_FALSE(b.reloading());
        // A document arriving later (it cannot, the model reset) would not be
        // entered.
        EXPECT_FALSE(b.on_pages(3).record);
    }
}

TEST(OpenBookkeeping, ReloadReturnsToTheCurrentPageClampedAndWritesNoHistory) {
    OpenBookkeeping b;
    EXPECT_EQ(b.reload(7, false), std::nullopt) << "nothing open";
    EXPECT_FALSE(b.reloading());
    EXPECT_FALSE(b.restore_target());

    b.open_document("/d/a.pdf", std::nullopt);
    ASSERT_TRUE(b.on_pages(20).record);
    EXPECT_EQ(b.reload(12, true), 12u);
    EXPECT_TRUE(b.reloading());
    EXPECT_EQ(b.on_pages(5), (PagesStep{4, true, std::nullopt})) << "the file lost pages";
    EXPECT_FALSE(b.reloading());
}

// A reload that did not open keeps the document shown: the reader stays
// where they are (no jump back to the top of the page the reload left), and
// while its password prompt waits the kept pages are no open's arrival; once
// the password opens the file, the reload's page is reached.
TEST(OpenBookkeeping, AReloadThatKeptTheDocumentLeavesTheReaderWhereTheyAre) {
    for (const bool prompt : {false, true}) {
        SCOPED_TRACE(prompt);
        OpenBookkeeping b;
        b.open_document("/d/a.pdf", std::nullopt);
        ASSERT_TRUE(b.on_pages(30).record);
        ASSERT_EQ(b.reload(19, true), 19u);
        const auto step = b.on_open_failed(prompt ? OpenErrorKind::Password : OpenErrorKind::Format, true);
        EXPECT_EQ(step.prompt_password, prompt);
        EXPECT_FALSE(step.close_if_empty);
        if (prompt) {
            EXPECT_EQ(b.on_pages(30), PagesStep{}) << "the prompt waits: the pages are the kept ones";
            EXPECT_FALSE(b.cancel_pending_open(true));
        }
        EXPECT_FALSE(b.reloading());
        EXPECT_FALSE(b.restore_target());
        EXPECT_EQ(b.on_pages(30), PagesStep{});
    }
    OpenBookkeeping b;
    b.open_document("/d/a.pdf", std::nullopt);
    ASSERT_TRUE(b.on_pages(30).record);
    b.reload(19, true);
    ASSERT_TRUE(b.on_open_failed(OpenErrorKind::Password, true).prompt_password);
    EXPECT_EQ(b.open_with_password(21), 21u);
    EXPECT_EQ(b.on_pages(30), (PagesStep{19, true, std::nullopt}));

    // Another reload while a reload's prompt waits makes that prompt moot.
    b.reload(5, true);
    ASSERT_TRUE(b.on_open_failed(OpenErrorKind::Password, true).prompt_password);
    ASSERT_EQ(b.reload(6, true), 6u);
    EXPECT_EQ(b.on_pages(30), (PagesStep{6, true, std::nullopt}));
}

TEST(OpenBookkeeping, NewFileReplacesThePendingOne) {
    OpenBookkeeping b;
    b.open_document("/d/a.pdf", 8);
    b.on_open_failed(OpenErrorKind::Password, false);
    b.open_with_password(0);
    EXPECT_EQ(b.open_document("/d/b.pdf", std::nullopt), 0u);
    EXPECT_FALSE(b.restore_target());
    EXPECT_EQ(b.on_pages(3), (PagesStep{std::nullopt, false, HistoryEntry{"/d/b.pdf", 0}}));
}

}  // namespace
