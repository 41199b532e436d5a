// Links under the pointer in every rotation, the jump target of internal
// links, and the check external links pass before they are opened.

#include <gtest/gtest.h>

#include <string>

#include "core/viewer/link_hit.h"
#include "core/viewer/uri_check.h"
#include "viewer_fixture.h"

namespace {

using namespace viewer;
using viewer_test::make_view;
using viewer_test::uniform_pages;

// Coordinates are page points with y growing upwards, so top is the larger number: the first link
// below runs from 380 down to 300. The id only tells the test which link came back.
struct Link {
    float left = 0, top = 0, right = 0, bottom = 0;
    int id = 0;
};

// Each probe goes from page points to view space with page_rect_to_view, and link_at has to find
// its way back to the same page point. A rotation handled differently on the two sides shows up as
// a wrong id. The first two links overlap on purpose: (30, 340) lies in both, and the earlier one
// in the list must win.
TEST(LinkAt, HitsThePageSpaceRectangleInEveryRotation) {
    // A 200 x 400 page at 1 pixel a point; the link covers x 10..50, y 300..380.
    const std::vector<Link> links = {{10, 380, 50, 300, 1}, {0, 400, 200, 0, 2}};
    std::vector<Link> second = {{0, 400, 200, 0, 3}};
    // Stands in for links that load page by page: a null pointer means the page has none to offer.
    // The pointers stay valid because both vectors outlive every lookup.
    const auto links_of = [&](std::uint64_t page) -> const std::vector<Link>* {
        if (page == 0) return &links;
        if (page == 1) return &second;
        return nullptr;
    };
    // Page points to probe, mapped into view space by the paint plan's rotation.
    const struct Probe {
        Point page_point;
        int want;
    } probes[] = {
        {{30, 340}, 1}, {{10, 300}, 1}, {{50, 380}, 1},  // inside and on both corners
        {{60, 340}, 2}, {{30, 390}, 2},                  // outside the first: the page-wide link
    };
    for (std::uint8_t r = 0; r < 4; ++r) {
        auto v = make_view(uniform_pages(3, 200, 400), {900, 900});
        v.rotation = r;
        const ViewLayout l = v.layout();
        const float left = page_left(l, 0, 0);
        const float top = l.page_tops[0];
        for (const auto& probe : probes) {
            // A rectangle of no size carries a single point through the mapping. Its corners
            // coincide, so left and top are the mapped point even where the rotation swaps or
            // flips the sides.
            const Rect at = page_rect_to_view({probe.page_point.x, probe.page_point.y, probe.page_point.x,
                                               probe.page_point.y},
                                              v.pages()[0], r, l.scale, left, top);
            const Link* hit = link_at<Link>(l, v.pages(), r, {at.left, at.top}, {}, links_of);
            // The lookup must stop the test on a miss, since the next line dereferences the
            // pointer.
            ASSERT_TRUE(hit) << "rotation " << int(r);
            EXPECT_EQ(hit->id, probe.want) << "rotation " << int(r) << " at " << probe.page_point.x << ","
                                           << probe.page_point.y;
        }
        // The second page has its own links; the third has none yet.
        const Point on_second{page_left(l, 1, 0) + 5, l.page_tops[1] + 5};
        // Five pixels in from the corner of the page at index 1. Getting id 3 proves that the page
        // under the pointer, not the first page, is handed to the callback.
        const Link* hit = link_at<Link>(l, v.pages(), r, on_second, {}, links_of);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->id, 3);
        const Point on_third{page_left(l, 2, 0) + 5, l.page_tops[2] + 5};
        // The callback returns null for index 2, which has to read as no hit.
        EXPECT_FALSE((link_at<Link>(l, v.pages(), r, on_third, {}, links_of)));
    }
    // No pages at all.
    ViewerState empty;
    EXPECT_FALSE((link_at<Link>(empty.layout(), empty.pages(), 0, {1, 1}, {}, links_of)));
}

// Page indexes count from 0, so a document of 10 pages ends at 9, and a target of 10 is already
// one too far.
TEST(LinkJumpTarget, ClampsToTheLastPage) {
    EXPECT_EQ(link_jump_target(3, 10), 3u);
    EXPECT_EQ(link_jump_target(10, 10), 9u);
    // The largest value must clamp as well, so the comparison may not add to the target, which
    // would wrap to 0.
    EXPECT_EQ(link_jump_target(UINT64_MAX, 2), 1u);
    // With no pages there is no last page to clamp to, and 0 - 1 would wrap in unsigned
    // arithmetic.
    EXPECT_EQ(link_jump_target(0, 0), std::nullopt);
}

// Schemes match in either case, and the rest must be well formed too. Characters beyond ASCII pass
// in a path but not in a host, and invisible or direction-changing ones are refused even in the
// path.
TEST(OpenableUri, OnlyWebAndMailAddresses) {
    const struct {
        const char* uri;
        bool open;
    } cases[] = {
        {"http://example.org", true},
        {"https://example.org/a/b?q=1&r=%20x#frag", true},
        {"HTTPS://Example.ORG:8443/", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://[::1]/", true},
        {"http://example.org./", true},
        {"https://ja.wikipedia.org/wiki/日本", true},
        {"mailto:someone@example.org", true},
        {"MAILTO:a@b.c?subject=Hi%20there", true},
        {"file:///etc/passwd", false},
        {"FILE://server/share", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"ftp://host/file", false},
        {"vscode://open?x", false},
        {"tarvok-custom:thing", false},
        {"data:text/html,<b>x</b>", false},
        {"page2.html", false},
        {"/absolute/path", false},
        {"//example.org/x", false},
        {"", false},
        {":", false},
        {"http:", false},
        {"http:/example.org", false},
        {"http://", false},
        {"https:///path", false},
        {"http://user:pw@example.org/", false},
        {"https://good.example\\@evil.example/", false},
        {"http://exa mple.org/", false},
        {" http://example.org", false},
        {"http://example.org/a b", false},
        {"http://example.org/\x01", false},
        {"http://example.org/%zz", false},
        {"http://example.org/%2", false},
        {"http://example.org/#a#b", false},
        {"http://-bad.example/", false},
        {"http://a..b/", false},
        {"http://example.org:99999/", false},
        {"http://example.org:/", false},
        {"http://例え.jp/", false},
        {"https://example.org/\xE2\x80\xAE" "fdp.exe", false},  // right-to-left override
        {"https://example.org/\xE2\x80\x8B", false},            // zero-width space
        {"https://example.org/\xC2\x85", false},                // C1 control
        {"https://example.org/\xFF", false},                    // not UTF-8
        {"https://example.org/\xED\xA0\x80", false},            // a surrogate
        {"mailto:", false},
        {"mailto:///x", false},
        {"mailto:a b@c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_openable_uri(c.uri), c.open) << c.uri;
}

TEST(DisplayedUri, EscapesWhatDoesNotShowAsItself) {
    EXPECT_EQ(displayed_uri("https://example.org/日本?a=1"), "https://example.org/日本?a=1");
    // The literal is split after \xAE because a hex escape takes in every hex digit that follows,
    // and f and d are hex digits.
    EXPECT_EQ(displayed_uri("https://x/\xE2\x80\xAE" "fdp.exe"), "https://x/\\u{202E}fdp.exe");
    EXPECT_EQ(displayed_uri("a\nb\tc\x7F"), "a\\u{000A}b\\u{0009}c\\u{007F}");
    EXPECT_EQ(displayed_uri("\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8F"), "\\u{2066}x\\u{2069}\\u{200F}");
    // FF can never occur in UTF-8, and C3 opens a two-byte sequence that the string ends without
    // completing.
    EXPECT_EQ(displayed_uri("a\xFF" "b\xC3"), "a\\x{FF}b\\x{C3}");
    EXPECT_EQ(displayed_uri("a\\u{41}"), "a\\u{005C}u{41}");  // a typed escape cannot pass for one
}

}  // namespace
