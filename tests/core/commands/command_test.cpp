/*
 * Checks the command registry and the Command value type. The table is tested as a whole for its
 * size, unique names and ids and the split among owners, then single commands for naming,
 * equality, cloning and building. Ids tie the tests together: from_id and build must both lead
 * back to the registry row they started from.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "core/commands/command.h"

using commands::Command;
using commands::CommandOwner;

TEST(Command, RegistryHoldsTheNinetyOneProgramCommandsOnce) {
    const auto reg = commands::command_registry();
    ASSERT_EQ(reg.size(), 91u);
    std::set<std::string_view> names;
    std::set<commands::CommandId> ids;
    // Indexed by the owner's numeric value, so the enumerators must lie in 0 to 3. The expected
    // counts, 49 + 3 + 31 + 8, add up to the 91 rows.
    int per_owner[4] = {};
    for (const auto& r : reg) {
        names.insert(r.name);
        ids.insert(r.id);
        EXPECT_TRUE(r.name.starts_with("pdf_viewer::")) << r.name;
        EXPECT_EQ(Command::from_id(r.id).name(), r.name);
        per_owner[static_cast<int>(commands::owner_of(r.id))]++;
    }
    // Sets drop duplicates, so a repeated name or id would leave fewer than 91.
    EXPECT_EQ(names.size(), 91u);
    EXPECT_EQ(ids.size(), 91u);
    EXPECT_EQ(per_owner[static_cast<int>(CommandOwner::Viewer)], 49);
    EXPECT_EQ(per_owner[static_cast<int>(CommandOwner::Tabs)], 3);
    EXPECT_EQ(per_owner[static_cast<int>(CommandOwner::PageEditor)], 31);
    EXPECT_EQ(per_owner[static_cast<int>(CommandOwner::Lists)], 8);
}

TEST(Command, NamesAreExact) {
    EXPECT_EQ(Command(pdf_viewer::ZoomIn{}).name(), "pdf_viewer::ZoomIn");
    // The prefix with its colons has 12 characters and ZoomIn has 6, which gives 18.
    EXPECT_EQ(Command(pdf_viewer::ZoomIn{}).name().size(), 18u);
    EXPECT_EQ(Command(pdf_viewer::RotateCounterClockwise{}).name().size(), 34u);
    EXPECT_EQ(Command(pdf_viewer::ScrollLineRight{}).name().size(), 27u);
    EXPECT_EQ(Command(pdf_viewer::EditExtendPageDown{}).name().size(), 30u);
}

TEST(Command, EqualityIsByTypeAlone) {
    EXPECT_EQ(Command(pdf_viewer::ListNext{}), Command(pdf_viewer::ListNext{}));
    EXPECT_NE(Command(pdf_viewer::ListNext{}), Command(pdf_viewer::ListPrev{}));
    // The kit's confirm command compares equal whatever its field says.
    EXPECT_EQ(Command(menu::Confirm{.secondary = true}), Command(menu::Confirm{.secondary = false}));
    const Command c = pdf_viewer::ShowKeymap{};
    const Command copy = c.clone();
    EXPECT_EQ(copy, c);
    EXPECT_EQ(copy.name(), c.name());
    EXPECT_TRUE(copy.is<pdf_viewer::ShowKeymap>());
}

TEST(Command, BuildIgnoresItsParameter) {
    for (const auto& r : commands::command_registry()) {
        for (const nlohmann::json& p : {nlohmann::json(), nlohmann::json(42), nlohmann::json{{"x", 1}}}) {
            EXPECT_EQ(r.build(p).type_id(), r.id);
        }
    }
}
