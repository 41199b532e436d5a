// The spooler and GDI side of printing against a printer that this test
// adds: the PostScript driver on a port that is a file, so that a job's
// output can be read back.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/printing.h"
#include "platform/printing_bytes.h"
#include "platform/win32/wide.h"

namespace {

constexpr wchar_t kPrinter[] = L"Tarvok Test PS";
constexpr wchar_t kDriver[] = L"Tarvok Test PS Driver";

constexpr char kPpd[] = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TARVOK.PPD"
*Manufacturer: "Tarvok"
*Product: "(Tarvok Test)"
*ModelName: "Tarvok Test PS"
*ShortNickName: "Tarvok Test PS"
*NickName: "Tarvok Test PS"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*DefaultResolution: 300dpi
*OpenUI *PageSize/Page Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 18 577 824"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)ppd";

std::wstring temp_dir() {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    return std::wstring(buf, n);
}

std::string read_all(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Win32Printing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::wstring dir = temp_dir();
        output_ = dir + L"tarvok_test_out.ps";
        // The PostScript driver reads its PPD from the driver folder.
        wchar_t drivers[MAX_PATH + 1] = {};
        DWORD needed = 0;
        if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(drivers), sizeof drivers,
                                        &needed)) {
            setup_error_ = "GetPrinterDriverDirectoryW failed: " + std::to_string(GetLastError());
            return;
        }
        ppd_ = std::wstring(drivers) + L"\\tarvok_test.ppd";
        std::ofstream(std::filesystem::path(ppd_), std::ios::binary) << kPpd;

        DRIVER_INFO_3W driver{};
        driver.cVersion = 3;
        driver.pName = const_cast<wchar_t*>(kDriver);
        driver.pDriverPath = const_cast<wchar_t*>(L"wineps.drv");
        driver.pDataFile = ppd_.data();
        driver.pConfigFile = const_cast<wchar_t*>(L"wineps.drv");
        if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES)) {
            setup_error_ = "AddPrinterDriverExW failed: " + std::to_string(GetLastError());
            return;
        }
        // A port that is a file name: the spooler writes the job there.
        HKEY ports = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Ports", 0,
                            nullptr, 0, KEY_SET_VALUE, nullptr, &ports, nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(ports, output_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
            RegCloseKey(ports);
        }
        PRINTER_INFO_2W info{};
        info.pPrinterName = const_cast<wchar_t*>(kPrinter);
        info.pPortName = output_.data();
        info.pDriverName = const_cast<wchar_t*>(kDriver);
        info.pPrintProcessor = const_cast<wchar_t*>(L"winprint");
        info.pDatatype = const_cast<wchar_t*>(L"RAW");
        HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
        if (!printer && GetLastError() != ERROR_PRINTER_ALREADY_EXISTS) {
            setup_error_ = "AddPrinterW failed: " + std::to_string(GetLastError());
            return;
        }
        if (printer) ClosePrinter(printer);
    }

    void SetUp() override {
        if (!setup_error_.empty()) GTEST_SKIP() << setup_error_;
    }

    static inline std::wstring ppd_;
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
    EXPECT_GT(setup->metrics.physical_width, setup->metrics.printable_width);
    EXPECT_GE(setup->metrics.dpi_x, 1);

    // Merging the driver's own settings back gives settings again.
    EXPECT_TRUE(backend->driver_settings(name, defaults->bytes));
    // A DEVMODE whose sizes run past its bytes never reaches the driver.
    auto broken = defaults->bytes;
    broken[platform::kDevModeDriverExtraOffset] = 0xff;
    broken[platform::kDevModeDriverExtraOffset + 1] = 0x7f;
    EXPECT_FALSE(backend->driver_settings(name, broken));
}

TEST_F(Win32Printing, TwoBitmapPagesGoToTheFilePortAsPostScript) {
    auto backend = platform::system_print_backend();
    const std::string name = platform::win32::narrow(kPrinter);
    auto defaults = backend->driver_settings(name, std::nullopt);
    ASSERT_TRUE(defaults);
    DeleteFileW(output_.c_str());
    auto started = backend->start_document(name, defaults->bytes, "two pages");
    ASSERT_TRUE(started);
    auto& doc = **started;
    const auto& m = doc.metrics();
    ASSERT_GT(m.printable_width, 0);
    std::vector<std::uint8_t> pixels(64 * 16 * 4, 0x80);
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(doc.start_page());
        const platform::RasterBand band{.pixels = pixels.data(), .stride = 64 * 4, .width = 64, .rows = 16,
                                        .first_row = 0, .image_height = 16, .x = 0, .y = 0, .dest_width = 640,
                                        .dest_height = 160, .dest_top = 0, .dest_bottom = 160};
        ASSERT_TRUE(doc.send_band(band));
        ASSERT_TRUE(doc.end_page());
    }
    ASSERT_TRUE(doc.end());
    std::string ps;
    for (int i = 0; i < 100 && ps.find("%%EOF") == std::string::npos; ++i) {
        Sleep(50);
        ps = read_all(output_);
    }
    ASSERT_TRUE(ps.starts_with("%!PS")) << ps.substr(0, 40);
    std::size_t pages = 0;
    for (std::size_t at = ps.find("%%Page:"); at != std::string::npos; at = ps.find("%%Page:", at + 1)) ++pages;
    EXPECT_EQ(pages, 2u);

    // An aborted document ends without a word from the spooler.
    auto aborted = backend->start_document(name, defaults->bytes, "aborted");
    ASSERT_TRUE(aborted);
    EXPECT_TRUE((*aborted)->start_page());
    (*aborted)->abort();
}

TEST(Win32PrintingNames, CollectsValidNamesInOrder) {
    wchar_t good[] = L"Good";
    wchar_t empty[] = L"";
    wchar_t lone[] = {0xD800, L'x', 0};
    wchar_t other[] = L"Other";
    PRINTER_INFO_4W entries[4] = {{good, nullptr, 0}, {empty, nullptr, 0}, {lone, nullptr, 0}, {other, nullptr, 0}};
    EXPECT_EQ(platform::win32::collect_printers(entries, 4), (std::vector<std::string>{"Good", "Other"}));
}

}  // namespace

#endif
