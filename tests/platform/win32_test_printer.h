#pragma once
// A printer that a test adds to Wine: the PostScript driver with a small PPD
// (A4, 300 dpi unless asked otherwise), on a port that is a file, so that a
// job's output can be read back.
#ifdef _WIN32

#include <windows.h>
#include <winspool.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_printer {

inline constexpr char kPpd[] = R"ppd(*PPD-Adobe: "4.3"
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
*DefaultResolution: @DPI@dpi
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

inline std::wstring temp_dir() {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    return std::wstring(buf, n);
}

inline std::string read_all(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Adds the printer `name` writing to the file `output`, at `dpi` (a driver
// of its own for each resolution); an empty result, or what failed. Tests in
// other processes may add theirs at the same time.
inline std::string add(const wchar_t* name, const std::wstring& output, int dpi = 300) {
    // The PostScript driver reads its PPD from the driver folder; it is
    // written under a name of this process's and moved in whole.
    wchar_t drivers[MAX_PATH + 1] = {};
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(drivers), sizeof drivers, &needed))
        return "GetPrinterDriverDirectoryW failed: " + std::to_string(GetLastError());
    const std::wstring suffix = dpi == 300 ? L"" : L" " + std::to_wstring(dpi);
    std::wstring driver_name = L"Tarvok Test PS Driver" + suffix;
    std::wstring ppd = std::wstring(drivers) + L"\\tarvok_test" + suffix + L".ppd";
    const std::wstring part = ppd + L"." + std::to_wstring(GetCurrentProcessId());
    std::string text = kPpd;
    text.replace(text.find("@DPI@"), 5, std::to_string(dpi));
    std::ofstream(std::filesystem::path(part), std::ios::binary) << text;
    if (!MoveFileExW(part.c_str(), ppd.c_str(), MOVEFILE_REPLACE_EXISTING))
        return "MoveFileExW failed: " + std::to_string(GetLastError());

    DRIVER_INFO_3W driver{};
    driver.cVersion = 3;
    driver.pName = driver_name.data();
    driver.pDriverPath = const_cast<wchar_t*>(L"wineps.drv");
    driver.pDataFile = ppd.data();
    driver.pConfigFile = const_cast<wchar_t*>(L"wineps.drv");
    if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES))
        return "AddPrinterDriverExW failed: " + std::to_string(GetLastError());
    // A port that is a file name: the spooler writes the job there.
    HKEY ports = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Ports", 0, nullptr,
                        0, KEY_SET_VALUE, nullptr, &ports, nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(ports, output.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
        RegCloseKey(ports);
    }
    std::wstring port = output;
    PRINTER_INFO_2W info{};
    info.pPrinterName = const_cast<wchar_t*>(name);
    info.pPortName = port.data();
    info.pDriverName = driver_name.data();
    info.pPrintProcessor = const_cast<wchar_t*>(L"winprint");
    info.pDatatype = const_cast<wchar_t*>(L"RAW");
    HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (!printer && GetLastError() != ERROR_PRINTER_ALREADY_EXISTS)
        return "AddPrinterW failed: " + std::to_string(GetLastError());
    if (printer) ClosePrinter(printer);
    return {};
}

// The job's PostScript once the spooler has written all of it; what is
// there after a bound that only a hang reaches.
inline std::string wait_for_output(const std::wstring& output) {
    std::string ps;
    for (int i = 0; i < 600 && ps.find("%%EOF") == std::string::npos; ++i) {
        if (i > 0) Sleep(50);
        ps = read_all(output);
    }
    return ps;
}

}  // namespace test_printer

#endif
