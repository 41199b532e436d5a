/*
 * Feeds made-up file stamps to the detector, so no real file or clock is involved. Each poll is a
 * start_read followed by a finish_read, whose result is compared with the accepted stamp. A
 * differing stamp first becomes pending, and only a second equal reading reports the change, which
 * keeps a file still being written from raising the bar. Dismissing, opening and reopening then
 * move the accepted stamp in different ways.
 */
#include "core/viewer/file_change_detector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using viewer::FileChangeDetector;
using viewer::FileStamp;

const std::string kPath = "/docs/a.pdf";
// The stamps differ in both size and time, so any two of them count as a change.
const FileStamp A{100, 1};
const FileStamp B{120, 2};
const FileStamp C{140, 3};
const FileStamp D{160, 4};
const std::optional<FileStamp> kUnreadable;

// One reading and the state expected after it. A redraw is wanted only on the poll that turns the
// change on, not on later ones that find it still there.
struct Poll {
    std::optional<FileStamp> stamp;
    bool want_changed;
    std::optional<FileStamp> want_pending;
    bool want_redraw = false;
};

// Runs polls of the open file through the detector, one read at a time.
void run(FileChangeDetector& d, const std::vector<Poll>& polls) {
    for (std::size_t i = 0; i < polls.size(); ++i) {
        SCOPED_TRACE(i);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(d.start_read());
        EXPECT_EQ(d.finish_read(kPath, kPath, polls[i].stamp), polls[i].want_redraw);
        EXPECT_EQ(d.changed(), polls[i].want_changed);
        EXPECT_EQ(d.pending(), polls[i].want_pending);
    }
}

TEST(FileChangeDetector, PollSequences) {
    const struct {
        const char* name;
        std::optional<FileStamp> accepted;
        std::vector<Poll> polls;
    } cases[] = {
        {"rewritten once", A, {{A, false, {}}, {B, false, B}, {B, true, B, true}, {B, true, B}}},
        {"growing file", A, {{B, false, B}, {C, false, C}, {D, false, D}, {D, true, D, true}}},
        {"rewritten then restored", A, {{B, false, B}, {A, false, {}}, {A, false, {}}}},
        {"restored after the bar: it stays", A, {{B, false, B}, {B, true, B, true}, {A, true, {}}, {A, true, {}}}},
        {"unreadable polls keep a change seen once",
         A,
         {{kUnreadable, false, {}}, {B, false, B}, {kUnreadable, false, B}, {B, true, B, true}}},
        {"unreadable at open, readable later", kUnreadable, {{A, false, A}, {A, true, A, true}}},
        {"a time appearing is a change", FileStamp{100, {}}, {{A, false, A}, {A, true, A, true}}},
        {"same size, new time", A, {{FileStamp{100, 9}, false, FileStamp{100, 9}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileChangeDetector d;
        // An empty stamp is a valid start: the first readable one then differs from it and becomes
        // pending.
        d.accept(c.accepted);
        run(d, c.polls);
    }
}

TEST(FileChangeDetector, DismissAcceptsWhatWasSeen) {
    // With a pending stamp: that stamp is accepted, the bar waits for the next change.
    FileChangeDetector d;
    d.accept(A);
    run(d, {{B, false, B}, {B, true, B, true}});
    d.dismiss();
    EXPECT_EQ(d.accepted(), B);
    // B is now the accepted stamp, so reading it again leaves nothing pending.
    run(d, {{B, false, {}}, {C, false, C}, {C, true, C, true}});

    // Without one (the file went back after the bar): the old stamp stays accepted.
    FileChangeDetector e;
    e.accept(A);
    run(e, {{B, false, B}, {B, true, B, true}, {A, true, {}}});
    e.dismiss();
    EXPECT_EQ(e.accepted(), A);
    EXPECT_FALSE(e.changed());
    // A is still accepted, so B has to be seen twice again before the bar returns.
    run(e, {{A, false, {}}, {B, false, B}, {B, true, B, true}});
}

TEST(FileChangeDetector, ResultForAnotherFileIsIgnored) {
    FileChangeDetector d;
    d.accept(A);
    for (const auto& model_path : {std::optional<std::string>("/docs/b.pdf"), std::optional<std::string>()}) {
        // Two equal readings would report a change if they counted, so one round would prove too
        // little.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(d.start_read());
            EXPECT_FALSE(d.finish_read(model_path, kPath, B));
        }
        EXPECT_FALSE(d.changed());
        EXPECT_EQ(d.pending(), std::nullopt);
    }
}

TEST(FileChangeDetector, OneReadInFlight) {
    FileChangeDetector d;
    d.accept(A);
    EXPECT_TRUE(d.start_read());
    EXPECT_FALSE(d.start_read());
    d.finish_read(kPath, kPath, B);
    EXPECT_FALSE(d.reading());
    EXPECT_TRUE(d.start_read()) << "the next poll may read once the result is in";
    d.finish_read("/docs/other.pdf", kPath, B);
    EXPECT_TRUE(d.start_read()) << "an ignored result ends the read too";
}

TEST(FileChangeDetector, OpensClearTheBarAPasswordReopenKeepsIt) {
    FileChangeDetector d;
    d.accept(A);
    run(d, {{B, false, B}, {B, true, B, true}});
    // Unlike accept, renew leaves the reported change standing while it replaces the accepted
    // stamp and drops the pending one.
    d.renew(C);
    EXPECT_TRUE(d.changed());
    EXPECT_EQ(d.accepted(), C);
    EXPECT_EQ(d.pending(), std::nullopt);
    d.accept(C);
    EXPECT_FALSE(d.changed());
    run(d, {{C, false, {}}});
}

}  // namespace
