/*
 * Exercises locale choice, registration as a PDF application, title bar colours, UI language,
 * appearance and the PDFium version against the real platform layer. The portable tests come
 * first, and the rest are split by operating system. Outside Windows, tests steer the code through
 * environment variables, restored by a scope guard, and keep written files in a temporary folder.
 * On Windows they write to HKEY_CURRENT_USER directly and read the values back through the Win32
 * API. The version tests depend on order, since the library must not be loaded when they begin.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/config/settings_file.h"
#include "core/util/paths.h"
#include "core/config/system_integration.h"
#include "platform/platform.h"
#include "platform/system.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.h"
#else
#include <dlfcn.h>
#endif

namespace {

const LocaleList kEnJaZh = {{"en", "English"}, {"ja", "日本語"}, {"zh", "中文"}};
// Has no "en" entry, so the last resort can be seen: the first entry of the list.
const LocaleList kJaZh = {{"ja", "日本語"}, {"zh", "中文"}};

}  // namespace

TEST(ChooseLocale, Table) {
    struct Case {
        const LocaleList* available;
        const char* configured;
        const char* system;
        const char* expected;
    };
    const LocaleList none;
    // The rows pin the order of fallbacks: an exact match on the configured code, then the system
    // language up to its first hyphen, then "en", then the first entry, then an empty string. For
    // example "zh-Hans-CN" gives "zh". "JA" matches nothing because letter case counts, and "-JP"
    // has an empty language part, so both end at "en".
    const Case cases[] = {
        {&kEnJaZh, "ja", "de-DE", "ja"},
        {&kEnJaZh, "fr", "ja-JP", "ja"},
        {&kEnJaZh, "fr", "de-DE", "en"},
        {&kEnJaZh, "JA", "fr-FR", "en"},
        {&kEnJaZh, "", "zh-Hans-CN", "zh"},
        {&kEnJaZh, "", "ja", "ja"},
        {&kEnJaZh, "", "", "en"},
        {&kEnJaZh, "", "-JP", "en"},
        {&kJaZh, "fr", "de-DE", "ja"},
        {&none, "ja", "ja-JP", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(choose_locale(c.configured, *c.available, c.system), c.expected)
            << "configured " << c.configured << ", system " << c.system;
    }
}

TEST(Registration, SevenWritesInOrder) {
    const auto writes = pdf_registration("C:\\Apps\\Tarvok\\tarvok.exe");
    // Stops the test on a wrong count, as the lines below index up to 6.
    ASSERT_EQ(writes.size(), 7u);
    EXPECT_EQ(writes[0].key, "Software\\Classes\\TarvokPDFViewer.pdf");
    // A write without a name sets the default value of its key.
    EXPECT_FALSE(writes[0].name);
    EXPECT_EQ(writes[0].data, "PDF Document");
    EXPECT_EQ(writes[1].key, "Software\\Classes\\TarvokPDFViewer.pdf\\DefaultIcon");
    EXPECT_EQ(writes[1].data, "C:\\Apps\\Tarvok\\tarvok.exe,0");
    EXPECT_EQ(writes[2].key, "Software\\Classes\\TarvokPDFViewer.pdf\\shell\\open\\command");
    // The quotes keep a path with spaces as one argument; the shell puts the document's path in
    // place of %1.
    EXPECT_EQ(writes[2].data, "\"C:\\Apps\\Tarvok\\tarvok.exe\" \"%1\"");
    EXPECT_EQ(writes[3].key, "Software\\TarvokPDFViewer\\Capabilities");
    EXPECT_EQ(*writes[3].name, "ApplicationName");
    EXPECT_EQ(writes[3].data, "Tarvok PDF Viewer");
    EXPECT_EQ(*writes[4].name, "ApplicationDescription");
    EXPECT_EQ(writes[4].data, "A simple PDF viewer");
    EXPECT_EQ(writes[5].key, "Software\\TarvokPDFViewer\\Capabilities\\FileAssociations");
    EXPECT_EQ(*writes[5].name, ".pdf");
    // Must equal the last part of the class key in writes[0], or the association would point at a
    // class that does not exist.
    EXPECT_EQ(writes[5].data, "TarvokPDFViewer.pdf");
    EXPECT_EQ(writes[6].key, "Software\\RegisteredApplications");
    EXPECT_EQ(*writes[6].name, "TarvokPDFViewer");
    // Points back to the key filled by writes[3] and writes[4]; Windows follows this path to find
    // the capabilities.
    EXPECT_EQ(writes[6].data, "Software\\TarvokPDFViewer\\Capabilities");
}

TEST(TitleBar, ColorrefSwapsRedAndBlue) {
    // COLORREF is laid out as 0x00BBGGRR, so red 0x11 moves to the low byte and blue 0x33 to the
    // high one, while green stays.
    EXPECT_EQ(platform::to_colorref(0x112233), 0x332211u);
    EXPECT_EQ(platform::to_colorref(0xFF0000), 0x0000FFu);
    platform::set_title_bar_colors(0, 0x010203, 0x040506, 0x070809);
    const auto last = platform::last_title_bar_colors();
    ASSERT_TRUE(last);
    // The recorded colours stay in the caller's 0xRRGGBB order, not swapped.
    EXPECT_EQ(last->caption, 0x010203u);
    EXPECT_EQ(last->text, 0x040506u);
    EXPECT_EQ(last->border, 0x070809u);
}

#ifndef _WIN32

namespace {

// Sets a variable for the life of the object. Guards are destroyed in reverse order, so several on
// the same name in one scope unwind correctly to the first value.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
        // Copies the old text before setenv, which may invalidate the pointer from getenv. An
        // empty optional records that the variable was unset, as distinct from set but empty.
        if (const char* v = std::getenv(name.c_str())) old = v;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

std::string temp_folder(const char* tag) {
    // The process id keeps parallel runs apart, and the tag separates tests within one process.
    // Leftovers under the same name are removed, so the folder starts empty.
    auto dir = std::filesystem::temp_directory_path() / (std::string("tarvok-") + tag + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

}  // namespace

TEST(DefaultPdfApp, RegisteringMakesXdgMimeAnswerOurDesktopFile) {
    const std::string root = temp_folder("xdg");
    // All four variables are redirected so that neither the user's nor the system's own
    // associations can answer the query.
    ScopedEnv data("XDG_DATA_HOME", root + "/data");
    ScopedEnv config("XDG_CONFIG_HOME", root + "/config");
    ScopedEnv dirs("XDG_DATA_DIRS", root + "/system-data");
    ScopedEnv cdirs("XDG_CONFIG_DIRS", root + "/system-config");
    EXPECT_FALSE(is_default_pdf_app());

    bool opened = false;
    register_as_pdf_app([&](const std::string&) { opened = true; });
    EXPECT_FALSE(opened);  // no settings page here

    const std::string desktop = root + "/data/applications/tarvok-pdf-viewer.desktop";
    auto text = platform::read_file(desktop);
    ASSERT_TRUE(text) << desktop;
    EXPECT_NE(text->find("MimeType=application/pdf;"), std::string::npos);
    EXPECT_NE(text->find("Exec=\"" + *platform::executable_path() + "\" %f"), std::string::npos) << *text;
    EXPECT_EQ(platform::default_pdf_handler(), "tarvok-pdf-viewer.desktop");
    EXPECT_TRUE(is_default_pdf_app());
    std::filesystem::remove_all(root);
}

TEST(DefaultPdfApp, ExecLineQuotesAwkwardPaths) {
    const std::string root = temp_folder("xdg-quote");
    ScopedEnv data("XDG_DATA_HOME", root + "/data");
    ScopedEnv config("XDG_CONFIG_HOME", root + "/config");
    ASSERT_TRUE(platform::register_pdf_handler("/opt/a \"b\" $c\\d 100%/viewer"));
    auto text = platform::read_file(root + "/data/applications/tarvok-pdf-viewer.desktop");
    ASSERT_TRUE(text);
    // Two layers of escaping apply. Exec quoting puts a backslash before a quote, dollar or
    // backslash, then the desktop file's string rules double every backslash: a quote becomes \\"
    // and a single backslash becomes four. A percent sign is doubled so it is not read as a field
    // code.
    EXPECT_NE(text->find(R"(Exec="/opt/a \\"b\\" \\$c\\\\d 100%%/viewer" %f)"), std::string::npos) << *text;
    // A line break cannot be carried by the Exec line: nothing is registered.
    EXPECT_FALSE(platform::register_pdf_handler("/opt/a\nb"));
    std::filesystem::remove_all(root);
}

TEST(PreferredLanguages, FromTheLocaleEnvironment) {
    {
        ScopedEnv language("LANGUAGE", "ja_JP:en");
        EXPECT_EQ(platform::preferred_ui_languages(), (std::vector<std::string>{"ja-JP", "en"}));
    }
    // An empty LANGUAGE counts as unset, so LC_ALL decides; its encoding suffix is dropped.
    ScopedEnv language("LANGUAGE", "");
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(platform::preferred_ui_languages(), (std::vector<std::string>{"de-DE"}));
    // The C locale names no language, with or without an encoding. LANG and LC_MESSAGES are
    // neutralised too, so the machine's own settings cannot add an entry.
    ScopedEnv all_c("LC_ALL", "C.UTF-8");
    ScopedEnv lang("LANG", "C");
    ScopedEnv messages("LC_MESSAGES", "");
    EXPECT_TRUE(platform::preferred_ui_languages().empty());
}

TEST(Appearance, EnvironmentOverride) {
    ScopedEnv forced("TARVOK_APPEARANCE", "dark");
    EXPECT_EQ(platform::system_appearance(), platform::Appearance::Dark);
    ScopedEnv light("TARVOK_APPEARANCE", "light");
    EXPECT_EQ(platform::system_appearance(), platform::Appearance::Light);
    // An empty override is ignored, which lets the ":dark" suffix of GTK_THEME decide.
    ScopedEnv none("TARVOK_APPEARANCE", "");
    ScopedEnv gtk("GTK_THEME", "Adwaita:dark");
    EXPECT_EQ(platform::system_appearance(), platform::Appearance::Dark);
}

TEST(PdfiumVersion, NoneForALibraryWithoutAFileVersion) {
    EXPECT_FALSE(pdfium_version());  // not loaded, and asking does not load it
    const std::string lib = util::join_path(util::exe_dir(), "libpdfium.so");
    // RTLD_DEEPBIND makes the library prefer its own symbols to those already in the process, and
    // RTLD_LOCAL keeps its symbols from later lookups.
    void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    // Loaded, it still has no file version: the sheet shows "-", never
    // another number that names the build.
    EXPECT_FALSE(pdfium_version());
    ::dlclose(handle);
}

#else

TEST(DefaultPdfApp, UserChoiceProgIdDecides) {
    const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.pdf\\UserChoice";
    ASSERT_TRUE(platform::set_registry_string(key, "ProgId", "tarvokpdfviewer.pdf"));
    EXPECT_FALSE(is_default_pdf_app());  // letter case counts
    // Trailing NULs in the stored value do not matter.
    HKEY h = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.pdf\\UserChoice",
                                0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), ERROR_SUCCESS);
    // Two explicit NULs plus the literal's own terminator; sizeof passes all of them to the
    // registry.
    const wchar_t value[] = L"TarvokPDFViewer.pdf\0\0";
    ASSERT_EQ(::RegSetValueExW(h, L"ProgId", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value), ERROR_SUCCESS);
    ::RegCloseKey(h);
    EXPECT_TRUE(is_default_pdf_app());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.pdf");
    // Deleting the .pdf key takes UserChoice with it, and no recorded choice means not the
    // default.
    EXPECT_FALSE(is_default_pdf_app());
}

TEST(DefaultPdfApp, RegisteringWritesTheValuesAndOpensTheProgramsPage) {
    std::string opened;
    register_as_pdf_app([&](const std::string& uri) { opened = uri; });
    // The name in the URI must match the value under RegisteredApplications checked below.
    EXPECT_EQ(opened, "ms-settings:defaultapps?registeredAppUser=TarvokPDFViewer");
    wchar_t buf[512];
    DWORD size = sizeof buf;
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Classes\\TarvokPDFViewer.pdf\\shell\\open\\command", nullptr,
                             RRF_RT_REG_SZ, nullptr, buf, &size), ERROR_SUCCESS);
    const auto exe = platform::executable_path();
    ASSERT_TRUE(exe);
    const std::wstring expected = L"\"" + platform::win32::widen(*exe) + L"\" \"%1\"";
    EXPECT_EQ(std::wstring(buf), expected);
    // RegGetValueW replaced size with the byte count of the previous value, so the full capacity
    // is set again.
    size = sizeof buf;
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\RegisteredApplications", L"TarvokPDFViewer", RRF_RT_REG_SZ,
                             nullptr, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buf), L"Software\\TarvokPDFViewer\\Capabilities");
    // Both sides count bytes including one terminator: 38 characters, 76 bytes.
    EXPECT_EQ(size, sizeof(L"Software\\TarvokPDFViewer\\Capabilities"));
}

TEST(PdfiumVersion, FileVersionOfTheLoadedLibrary) {
    EXPECT_FALSE(pdfium_version());  // not loaded, and asking does not load it
    // GetModuleHandleW never loads a module, so null proves the query above left the library out.
    EXPECT_EQ(::GetModuleHandleW(L"pdfium.dll"), nullptr);

    const std::wstring dir = platform::win32::widen(util::exe_dir());
    HMODULE lib = ::LoadLibraryW((dir + L"\\pdfium.dll").c_str());
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(pdfium_version(), "1.2.30.4");  // the file version, not the product version
    ::FreeLibrary(lib);
    // Once the library is unloaded the answer is empty again, so the earlier version was not kept.
    EXPECT_FALSE(pdfium_version());

    // Has the same base name as the first library, which therefore had to be freed before this one
    // is queried.
    lib = ::LoadLibraryW((dir + L"\\unversioned\\pdfium.dll").c_str());
    ASSERT_NE(lib, nullptr);
    EXPECT_FALSE(pdfium_version());
    ::FreeLibrary(lib);
}

#endif
