// A stand-in for the engine library, built as pdfium.dll for the direct
// printing tests only. It exports the entry points that printing looks up
// (one of them left out in some builds), appends each call to the file that
// TARVOK_STAND_IN_LOG names, and draws one mark per page into the device
// context: a PostScript comment passed through in print mode 8, else a
// rectangle of GDI. TARVOK_STAND_IN_FAIL_PAGE makes that page fail to load,
// TARVOK_STAND_IN_FAIL_MODE makes print mode 8 fail.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

int g_mode = 0;
HDC g_dc = nullptr;  // the last device drawn into

bool env(const wchar_t* name, wchar_t* out, DWORD size) {
    const DWORD n = GetEnvironmentVariableW(name, out, size);
    return n > 0 && n < size;
}

void log_line(const char* text) {
    wchar_t path[MAX_PATH];
    if (!env(L"TARVOK_STAND_IN_LOG", path, MAX_PATH)) return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
    CloseHandle(file);
}

int env_int(const wchar_t* name) {
    wchar_t value[32];
    if (!env(name, value, 32)) return -1;
    return _wtoi(value);
}

// Whether the device the job drew into still exists: it is deleted last.
const char* dc_state() { return g_dc && GetObjectType(g_dc) == 0 ? " dc-gone" : ""; }

struct StandInPage {
    int index;
};

}  // namespace

#define STAND_IN_EXPORT extern "C" __declspec(dllexport)

STAND_IN_EXPORT void* FPDF_LoadDocument(const char* path, const char* password) {
    char line[1024];
    std::snprintf(line, sizeof line, "LoadDocument %s %s", path, password ? password : "(none)");
    log_line(line);
    // The path comes as UTF-8: the file must open under it.
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, MAX_PATH) == 0) return nullptr;
    if (GetFileAttributesW(wide) == INVALID_FILE_ATTRIBUTES) return nullptr;
    static int document;
    return &document;
}

STAND_IN_EXPORT void* FPDF_LoadPage(void*, int index) {
    char line[64];
    std::snprintf(line, sizeof line, "LoadPage %d", index);
    log_line(line);
    if (index == env_int(L"TARVOK_STAND_IN_FAIL_PAGE")) return nullptr;
    return new StandInPage{index};
}

STAND_IN_EXPORT void FPDF_ClosePage(void* page) {
    auto* p = static_cast<StandInPage*>(page);
    char line[64];
    std::snprintf(line, sizeof line, "ClosePage %d", p->index);
    log_line(line);
    delete p;
}

STAND_IN_EXPORT void FPDF_CloseDocument(void*) {
    char line[64];
    std::snprintf(line, sizeof line, "CloseDocument%s", dc_state());
    log_line(line);
}

#ifndef STAND_IN_WITHOUT_RENDER
STAND_IN_EXPORT void FPDF_RenderPage(HDC dc, void* page, int x, int y, int width, int height, int rotate, int flags) {
    g_dc = dc;
    const int index = static_cast<StandInPage*>(page)->index;
    char line[160];
    std::snprintf(line, sizeof line, "RenderPage %d %d %d %d %d %d 0x%x", index, x, y, width, height, rotate, flags);
    log_line(line);
    if (g_mode == 8) {
        // Pass-through data: a 16-bit count, then the bytes.
        char data[200];
        const int n = std::snprintf(data + 2, sizeof data - 2,
                                    "\n%% stand-in mark: page %d at %d %d size %d %d rotation %d\n", index, x, y,
                                    width, height, rotate);
        const WORD count = static_cast<WORD>(n);
        std::memcpy(data, &count, 2);
        ExtEscape(dc, POSTSCRIPT_PASSTHROUGH, n + 2, data, 0, nullptr);
    } else {
        HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
        RECT rect{x, y, x + width, y + height};
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }
}
#endif

#ifndef STAND_IN_WITHOUT_PRINT_MODE
STAND_IN_EXPORT int FPDF_SetPrintMode(int mode) {
    char line[64];
    std::snprintf(line, sizeof line, "SetPrintMode %d%s", mode, mode == 0 ? dc_state() : "");
    log_line(line);
    if (mode == 8 && env_int(L"TARVOK_STAND_IN_FAIL_MODE") == 1) return 0;
    g_mode = mode;
    return 1;
}
#endif
