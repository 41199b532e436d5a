// The spooler and GDI side of printing against a printer that this test
// adds (win32_test_printer.h).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/printing.h"
#include "platform/printing_bytes.h"
#include "platform/win32/wide.h"
#include "win32_test_printer.h"

namespace {

constexpr wchar_t kPrinter[] = L"Tarvok Test PS";

class Win32Printing : public ::testing::Test {
protected:
    // Adds the printer once for the suite and keeps the error text. SetUp checks that text, so a
    // failed set-up is reported by each test with its cause.
    static void SetUpTestSuite() {
        output_ = test_printer::temp_dir() + L"tarvok_test_out.ps";
        setup_error_ = test_printer::add(kPrinter, output_);
    }

    void SetUp() override {
        ASSERT_EQ(setup_error_, "") << "the test printer could not be added";
    }

    // Static because SetUpTestSuite runs before a fixture object exists.
    static inline std::wstring output_;
    static inline std::string setup_error_;
};

TEST_F(Win32Printing, ListsTheTestPrinterWithSettingsAndMetrics) {
    auto backend = platform::system_print_backend();
    auto names = backend->printer_names();
    ASSERT_TRUE(names);
    const std::string name = platform::win32::narrow(kPrinter);
    EXPECT_NE(std::find(names->begin(), names->end(), name), names->end());

    auto defaults = backend->driver_settings(name, std::nullopt);
    ASSERT_TRUE(defaults);
    EXPECT_GT(defaults->bytes.size(), platform::kDevModeMinInput);
    auto setup = backend->printer_setup(name, *defaults);
    ASSERT_TRUE(setup);
    EXPECT_GT(setup->metrics.printable_width, 0);
    // The sheet must be wider than its printable part, so this expects the printer to have side
    // margins.
    EXPECT_GT(setup->metrics.physical_width, setup->metrics.printable_width);
    EXPECT_GE(setup->metrics.dpi_x, 1);

    // Merging the driver's own settings back gives settings again.
    EXPECT_TRUE(backend->driver_settings(name, defaults->bytes));
    // A DEVMODE whose sizes run past its bytes never reaches the driver.
    auto broken = defaults->bytes;
    // Writes the size of the driver's extra data low byte first: 0xff then 0x7f make 0x7fff, which
    // claims 32767 bytes.
    broken[platform::kDevModeDriverExtraOffset] = 0xff;
    broken[platform::kDevModeDriverExtraOffset + 1] = 0x7f;
    EXPECT_FALSE(backend->driver_settings(name, broken));
}

TEST_F(Win32Printing, TwoBitmapPagesGoToTheFilePortAsPostScript) {
    auto backend = platform::system_print_backend();
    const std::string name = platform::win32::narrow(kPrinter);
    auto defaults = backend->driver_settings(name, std::nullopt);
    ASSERT_TRUE(defaults);
    // Removes the output of an earlier run, so that the wait below does not take an old file for
    // this job's.
    DeleteFileW(output_.c_str());
    auto started = backend->start_document(name, defaults->bytes, "two pages");
    ASSERT_TRUE(started);
    auto& doc = **started;
    const auto& m = doc.metrics();
    ASSERT_GT(m.printable_width, 0);
    std::vector<std::uint8_t> pixels(64 * 16 * 4, 0x80);
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(doc.start_page());
        // One band that is the whole image: rows equals image_height and first_row is 0. Its 64 by
        // 16 pixels are stretched tenfold to 640 by 160, and dest_top to dest_bottom spans that
        // full height.
        const platform::RasterBand band{.pixels = pixels.data(), .stride = 64 * 4, .width = 64, .rows = 16,
                                        .first_row = 0, .image_height = 16, .x = 0, .y = 0, .dest_width = 640,
                                        .dest_height = 160, .dest_top = 0, .dest_bottom = 160};
        ASSERT_TRUE(doc.send_band(band));
        ASSERT_TRUE(doc.end_page());
    }
    ASSERT_TRUE(doc.end());
    const std::string ps = test_printer::wait_for_output(output_);
    ASSERT_TRUE(ps.starts_with("%!PS")) << ps.substr(0, 40);
    std::size_t pages = 0;
    // The colon keeps a "%%Pages:" comment out of the count.
    for (std::size_t at = ps.find("%%Page:"); at != std::string::npos; at = ps.find("%%Page:", at + 1)) ++pages;
    EXPECT_EQ(pages, 2u);

    // An aborted document ends without a word from the spooler.
    auto aborted = backend->start_document(name, defaults->bytes, "aborted");
    ASSERT_TRUE(aborted);
    // A page is left open on purpose, so the abort comes in the middle of a sheet.
    EXPECT_TRUE((*aborted)->start_page());
    (*aborted)->abort();
}

TEST(Win32PrintingNames, CollectsValidNamesInOrder) {
    wchar_t good[] = L"Good";
    wchar_t empty[] = L"";
    // A high surrogate with no low one after it is not valid UTF-16, so the name has no UTF-8 form
    // and is left out.
    wchar_t lone[] = {0xD800, L'x', 0};
    wchar_t other[] = L"Other";
    // The two unusable names stand between the good ones, so the test fails if collecting stops at
    // the first bad entry instead of passing over it.
    PRINTER_INFO_4W entries[4] = {{good, nullptr, 0}, {empty, nullptr, 0}, {lone, nullptr, 0}, {other, nullptr, 0}};
    EXPECT_EQ(platform::win32::collect_printers(entries, 4), (std::vector<std::string>{"Good", "Other"}));
}

}  // namespace

#endif
