/*
 * Checks which names the printer list keeps, which printer it selects and which settings that
 * printer starts with, using a FakeBackend whose answers each test sets. Sorting and the starting
 * index are tested directly; the other tests go through list_printers or load_printer_settings.
 * The settings bytes show their source: a lone 'd' means the driver's defaults, a leading 'm'
 * means stored text was merged.
 */
#include "core/print/printer_list.h"

#include <gtest/gtest.h>

#include "fake_backend.h"

namespace {

using namespace std::chrono_literals;
using print_test::Bytes;
using print_test::FakeBackend;

TEST(PrinterList, SortedBytewiseWithoutRepeatsOrEmptyNames) {
    // The bytes 0xc3 0xa9 must compare as unsigned to sort after "b"; as signed chars they would
    // come first.
    EXPECT_EQ(print::sorted_printer_names({"b", "a", "B", "", "ab", "b", "\xc3\xa9", "A"}),
              (std::vector<std::string>{"A", "B", "a", "ab", "b", "\xc3\xa9"}));
}

TEST(PrinterList, StartsAtPreferredThenDefaultThenFirst) {
    const std::vector<std::string> names{"a", "b", "c"};
    EXPECT_EQ(print::start_index(names, "c", "b"), 2u);
    EXPECT_EQ(print::start_index(names, "gone", "b"), 1u);
    EXPECT_EQ(print::start_index(names, "gone", std::nullopt), 0u);
    EXPECT_EQ(print::start_index(names, "B", "C"), 0u);  // exact, case-sensitive
}

std::shared_ptr<FakeBackend> three_printers() {
    auto b = std::make_shared<FakeBackend>();
    // Unsorted and with "a" twice, so the indexes expected by the tests are those of the cleaned
    // list: a is 0, b is 1, c is 2.
    b->names = std::vector<std::string>{"c", "a", "b", "a"};
    b->printers = {{"a", {}}, {"b", {}}, {"c", {}}};
    return b;
}

TEST(PrinterList, SelectsTheFirstPrinterThatGivesSettingsWrappingAround) {
    auto b = three_printers();
    b->default_name = "b";
    auto list = print::list_printers(b, "", {});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list->selected, 1u);
    EXPECT_EQ(list->settings.settings, Bytes{'d'});

    b->printers["c"].defaults = false;
    list = print::list_printers(b, "c", {});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->selected, 0u);  // after c comes a

    // All three now fail, c still lacking defaults, so the error is Printer; NoPrinter is for a
    // list with no usable name.
    b->printers["a"].metrics = false;
    b->printers["b"].metrics = false;
    EXPECT_EQ(print::list_printers(b, "c", {}).error(), print::PrintError::Printer);
}

TEST(PrinterList, NoPrinterAndFailedListing) {
    auto b = std::make_shared<FakeBackend>();
    EXPECT_EQ(print::list_printers(b, "", {}).error(), print::PrintError::NoPrinter);
    // The empty name is dropped, which leaves the same result as an empty list.
    b->names = std::vector<std::string>{""};
    EXPECT_EQ(print::list_printers(b, "", {}).error(), print::PrintError::NoPrinter);
    b->names = std::unexpected(platform::PrinterListError::NoPrinter);
    EXPECT_EQ(print::list_printers(b, "", {}).error(), print::PrintError::NoPrinter);
    b->names = std::unexpected(platform::PrinterListError::Failed);
    EXPECT_EQ(print::list_printers(b, "", {}).error(), print::PrintError::Printer);
}

TEST(PrinterList, APrinterThatDoesNotAnswerInTimeIsPassedOver) {
    auto b = three_printers();
    b->printers["a"].block = true;
    auto list = print::list_printers(b, "a", {}, 50ms);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->selected, 1u);
    b->release();
}

TEST(PrinterList, StoredTextIsMergedOrDroppedForTheDefaults) {
    FakeBackend b;
    b.printers["p"].accepts = Bytes{0x0a, 0x0b};
    EXPECT_EQ(print::load_printer_settings(b, "p", "0a0b")->settings, (Bytes{'m', 0x0a, 0x0b}));
    // Refused by the driver, undecodable or absent: the driver's defaults.
    for (std::optional<std::string> text : {std::optional<std::string>("0c0d"), std::optional<std::string>("0a0"),
                                            std::optional<std::string>("0a-b"), std::optional<std::string>()})
        EXPECT_EQ(print::load_printer_settings(b, "p", text)->settings, Bytes{'d'});
    // The refused text now has no defaults to fall back on, so loading fails.
    b.printers["p"].defaults = false;
    EXPECT_FALSE(print::load_printer_settings(b, "p", "0c0d"));
}

TEST(PrinterList, StoredSettingsAreLookedUpByExactName) {
    auto b = three_printers();
    b->printers["b"].accepts = Bytes{0xff};
    // Taking the entry for "B" would give 00, which b does not accept, and so the defaults.
    auto list = print::list_printers(b, "b", {{"b", "ff"}, {"B", "00"}});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->settings.settings, (Bytes{'m', 0xff}));
}

}  // namespace
