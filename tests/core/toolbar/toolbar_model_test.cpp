// The toolbar's buttons computed from the view's state.

#include <gtest/gtest.h>

#include <set>

#include "core/commands/keymap.h"
#include "core/toolbar/toolbar_model.h"

using namespace toolbar;

namespace {

// Built on the first call and then shared as const by the tests, so none of them can change the
// bindings another one sees. It holds the default bindings and nothing else.
const commands::Keymap& keymap() {
    static const commands::Keymap k = [] {
        commands::Keymap m;
        m.add(commands::default_key_bindings());
        return m;
    }();
    return k;
}

// The current page counts from 0, so document(10, 9) stands on the last page. labels_complete is
// set because the page field stays disabled without it; whatever is not set here keeps
// ToolbarInput's default.
ToolbarInput document(std::uint64_t pages, std::uint64_t current) {
    ToolbarInput in;
    in.page_count = pages;
    in.current_page = current;
    in.labels_complete = true;
    in.zoom_label = "100%";
    return in;
}

// Gives the full set, so a test that compares it catches a button wrongly disabled as well as one
// wrongly enabled.
std::set<Button> disabled(const ToolbarModel& m) {
    std::set<Button> out;
    for (const auto& spec : button_specs())
        if (!m[spec.button].enabled) out.insert(spec.button);
    return out;
}

}  // namespace

TEST(ToolbarModel, SpecsFollowTheButtonOrderAndIconsHaveTheirNames) {
    const auto specs = button_specs();
    ASSERT_EQ(specs.size(), kButtonCount);
    std::set<std::string_view> ids;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // A spec's place in the table has to equal its button's value, so a button added in a
        // different order in the two fails here.
        EXPECT_EQ(static_cast<std::size_t>(specs[i].button), i);
        // insert reports false in second when the id is already there, which catches a repeated
        // id.
        EXPECT_TRUE(ids.insert(specs[i].id).second) << specs[i].id;
    }
    EXPECT_EQ(icon_path(ToolbarIcon::Pencil), "icons/pencil.svg");
    EXPECT_EQ(icon_name(ToolbarIcon::BookmarkRead), "bookmark_read");
    EXPECT_EQ(icon_name(ToolbarIcon::Settings), "settings");
    EXPECT_EQ(icon_name(ToolbarIcon::SquareStack), "square_stack");
}

TEST(ToolbarModel, GroupTableNumbersTheCollapsibleGroups) {
    // 255 marks a group that never collapses. Toolbar groups 2 and 3 share the collapsible number
    // 2 and so hide together, which shifts toolbar group 4 to number 3.
    const std::uint8_t expected[kGroupCount] = {0, 1, 2, 2, 3, 255, 255, 255, 255};
    for (std::size_t i = 0; i < kGroupCount; ++i) {
        EXPECT_EQ(kToolbarGroups[i].index, i);
        EXPECT_EQ(kToolbarGroups[i].collapsible.value_or(255), expected[i]) << i;
    }
    // Every button sits in a group, and each group but the empty ones holds one.
    std::set<std::uint8_t> used;
    for (const auto& spec : button_specs()) used.insert(spec.group);
    EXPECT_EQ(used, (std::set<std::uint8_t>{0, 1, 2, 3, 4, 5, 7, 8}));  // 6 holds the page field
}

TEST(ToolbarModel, NoDocument) {
    ToolbarInput in;
    in.zoom_label = "Fit width";
    const ToolbarModel m = compute_toolbar(in, keymap());
    // Buttons not listed here, such as OpenFile, ZoomIn and RotateCcw, have to stay enabled
    // without a document.
    EXPECT_EQ(disabled(m), (std::set<Button>{Button::Print, Button::PageEditor, Button::JumpLastRead,
                                             Button::ToggleOutline, Button::ToggleBookmarks, Button::ToggleThumbnails,
                                             Button::ToggleInvert, Button::PageFirst, Button::PagePrevious,
                                             Button::PageNext, Button::PageLast, Button::ZoomPopup}));
    EXPECT_EQ(m.page_count_text, "/ -");
    EXPECT_FALSE(m.page_input_enabled);
    // present and enabled are separate: this button is in the disabled set above and is also left
    // out of the toolbar.
    EXPECT_FALSE(m[Button::PageLast].present);
    // The zoom button is disabled but still shows the label it was given.
    EXPECT_EQ(m[Button::ZoomPopup].text, "Fit width");
}

TEST(ToolbarModel, OnePageDocument) {
    const ToolbarModel m = compute_toolbar(document(1, 0), keymap());
    EXPECT_EQ(m[Button::PageFirst].text, "1");
    EXPECT_FALSE(m[Button::PageFirst].enabled);
    // With one page the last page is the first, so only PageFirst is shown. It is disabled because
    // the view is already there.
    EXPECT_FALSE(m[Button::PageLast].present);
    EXPECT_FALSE(m[Button::PagePrevious].enabled);
    EXPECT_FALSE(m[Button::PageNext].enabled);
    EXPECT_TRUE(m[Button::Print].enabled);
    EXPECT_TRUE(m[Button::ZoomPopup].enabled);
    EXPECT_EQ(m.page_count_text, "/ 1");
    EXPECT_TRUE(m.page_input_enabled);
}

TEST(ToolbarModel, PageButtonsAlongTheDocument) {
    const struct {
        std::uint64_t current;
        // Previous goes with first and next with last: each pair is disabled only at its own end,
        // at index 0 or 9.
        bool first, previous, next, last;
    } cases[] = {{0, false, false, true, true}, {4, true, true, true, true}, {9, true, true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        const ToolbarModel m = compute_toolbar(document(10, c.current), keymap());
        EXPECT_EQ(m[Button::PageFirst].enabled, c.first);
        EXPECT_EQ(m[Button::PagePrevious].enabled, c.previous);
        EXPECT_EQ(m[Button::PageNext].enabled, c.next);
        EXPECT_EQ(m[Button::PageLast].enabled, c.last);
        EXPECT_EQ(m[Button::PageLast].text, "10");
        // The target is a page index counted from 0, while the button's text counts from 1: 9 and
        // "10" are the same page.
        EXPECT_EQ(m.last_target, 9u);
    }
}

TEST(ToolbarModel, RomanLabels) {
    ToolbarInput in = document(12, 1);
    const std::vector<std::string> labels = {"i", "ii", "iii", "1", "2", "3", "4", "5", "6", "7", "8", ""};
    in.page_labels = labels;
    in.labels_complete = false;
    ToolbarModel m = compute_toolbar(in, keymap());
    EXPECT_EQ(m[Button::PageFirst].text, "i");
    EXPECT_EQ(m[Button::PageLast].text, "12");  // the last page has no label of its own
    // With labels the text gives the position as well, because a label such as "ii" does not tell
    // it. Index 1 of 12 pages gives 2/12; without labels it is only "/ 12".
    EXPECT_EQ(m.page_count_text, "(2/12)");
    EXPECT_FALSE(m.page_input_enabled);  // labels still arriving
    in.labels_complete = true;
    m = compute_toolbar(in, keymap());
    EXPECT_TRUE(m.page_input_enabled);
}

TEST(ToolbarModel, PanelsTogglesAndModes) {
    ToolbarInput in = document(3, 0);
    in.outline_open = true;  // open, but the document has no outline
    in.thumbnails_open = true;
    in.invert = true;
    in.single_view = true;
    in.spread = true;
    ToolbarModel m = compute_toolbar(in, keymap());
    // An open panel does not enable its button; what counts is whether the document has an
    // outline.
    EXPECT_FALSE(m[Button::ToggleOutline].enabled);
    EXPECT_TRUE(m[Button::ToggleThumbnails].selected);
    EXPECT_TRUE(m[Button::ToggleInvert].selected);
    EXPECT_FALSE(m[Button::ToggleBookmarks].enabled);
    EXPECT_FALSE(m[Button::JumpLastRead].enabled);
    EXPECT_FALSE(m[Button::PageEditor].enabled);
    // This text is a label key, while PageFirst and ZoomPopup carry text that is ready to show.
    EXPECT_EQ(m[Button::ViewMode].text, "toolbar.mode_single");
    EXPECT_EQ(m[Button::PageLayout].text, "toolbar.layout_spread");

    in.has_outline = true;
    in.has_last_read = true;
    in.page_editor_allowed = true;
    in.single_view = in.spread = false;
    m = compute_toolbar(in, keymap());
    EXPECT_TRUE(m[Button::ToggleOutline].enabled);
    EXPECT_TRUE(m[Button::ToggleBookmarks].enabled);  // a last-read page is enough
    EXPECT_TRUE(m[Button::JumpLastRead].enabled);
    EXPECT_TRUE(m[Button::PageEditor].enabled);
    EXPECT_EQ(m[Button::ViewMode].text, "toolbar.mode_continuous");
    // The view mode and the page layout are independent. Turning spread off gives "single" here,
    // while turning single_view off gives "continuous" above.
    EXPECT_EQ(m[Button::PageLayout].text, "toolbar.layout_single");
}

TEST(ToolbarModel, TooltipsCarryTheBindingOfTheirContext) {
    const ToolbarModel m = compute_toolbar(document(3, 0), keymap());
    const struct {
        Button button;
        const char* shortcut;
    } cases[] = {
        {Button::OpenFile, "Ctrl+O"},     {Button::History, "Ctrl+H"},       {Button::Print, "Ctrl+P"},
        {Button::ZoomIn, "Ctrl++"},       {Button::ZoomOut, "Ctrl+-"},       {Button::ZoomPopup, "Ctrl+Q"},
        {Button::ToggleOutline, "F4"},    {Button::PageFirst, "Home"},       {Button::RotateCcw, "Ctrl+Shift+-"},
        {Button::ViewMode, "Ctrl+M"},     {Button::OpenSettings, "Ctrl+,"},  {Button::Overflow, ""},
    };
    // The expected texts are the default bindings, so changing a default means changing this table
    // too. In "Ctrl++" the second plus is the key itself, and a button without a binding, such as
    // Overflow, gets an empty text.
    for (const auto& c : cases) EXPECT_EQ(m[c.button].shortcut, c.shortcut) << spec_of(c.button).id;
    // The page field is not a button, so its shortcut has a field of its own in the model.
    EXPECT_EQ(m.page_input_shortcut, "Ctrl+G");
}
