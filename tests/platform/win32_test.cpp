// What only the Win32 side can show: UTF-16 from the system, long paths and
// the process environment.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/config/app_config.h"
#include "platform/platform.h"
#include "platform/keyboard.h"
#include "platform/power.h"
#include "platform/unicode.h"
#include "platform/win32/wide.h"

namespace {

constexpr wchar_t kReportVariable[] = L"TARVOK_TEST_REPORT_EXE_PATH";

std::optional<std::wstring> env(const wchar_t* name) {
    std::vector<wchar_t> buf(32768);
    const DWORD n = ::GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) return std::nullopt;
    return std::wstring(buf.data(), n);
}

// Run as a child by the long-path test: write what executable_path() says to
// the file the variable names, then end before any test runs.
const bool kReportedAsChild = [] {
    const auto out = env(kReportVariable);
    if (!out) return false;
    const auto exe = platform::executable_path();
    if (!exe || !platform::write_file_synced(platform::win32::narrow(*out), *exe)) ::ExitProcess(2);
    ::ExitProcess(0);
}();

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name), old_(env(name)) {
        ::SetEnvironmentVariableW(name, value);
    }
    ~ScopedEnv() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

std::wstring temp_path() {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
    std::wstring dir(buf, n);
    if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
    return dir;
}

// "\\?\" lifts the MAX_PATH limit for the set-up calls themselves.
std::wstring extended(const std::wstring& path) { return L"\\\\?\\" + path; }

struct CopyRun {
    std::string launched;                 // the copy's path
    std::optional<std::string> reported;  // what executable_path() said there
};

// Runs a copy of this executable from a path of `length` UTF-16 units.
CopyRun run_copy_at_length(std::size_t length) {
    std::random_device rd;
    const std::wstring root = temp_path() + L"\\tarvok-exe-" + std::to_wstring(rd());
    const std::wstring name = L"\\platform_tests.exe";
    // Letters beyond ASCII and a surrogate pair on the way.
    std::wstring folder = root + L"\\\u00E4\u0416\U0001F600";
    if (folder.size() + name.size() > length) return {};
    folder.append(length - folder.size() - name.size(), L'a');
    const std::wstring copy = folder + name;
    const std::wstring report = root + L"\\report.txt";
    const auto self = platform::executable_path();
    CopyRun run{platform::win32::narrow(copy), std::nullopt};
    if (self && ::CreateDirectoryW(extended(root).c_str(), nullptr) &&
        ::CreateDirectoryW(extended(folder).c_str(), nullptr) &&
        ::CopyFileW(platform::win32::widen(*self).c_str(), extended(copy).c_str(), TRUE)) {
        ScopedEnv variable(kReportVariable, report.c_str());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring command_line = L"\"" + copy + L"\"";
        if (::CreateProcessW(copy.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                             &pi)) {
            DWORD exit_code = 1;
            if (::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0 &&
                ::GetExitCodeProcess(pi.hProcess, &exit_code) && exit_code == 0) {
                if (auto text = platform::read_file(platform::win32::narrow(report))) run.reported = std::move(*text);
            }
            ::CloseHandle(pi.hThread);
            ::CloseHandle(pi.hProcess);
        }
    }
    ::DeleteFileW(extended(report).c_str());
    ::DeleteFileW(extended(copy).c_str());
    ::RemoveDirectoryW(extended(folder).c_str());
    ::RemoveDirectoryW(extended(root).c_str());
    return run;
}

}  // namespace

TEST(Win32ExecutablePath, WholePathAtEveryLength) {
    // Around the first buffer's size, past it, and the longest path a process
    // can be started from without long-path support.
    for (const std::size_t length : {127u, 128u, 129u, 200u, 259u}) {
        const CopyRun run = run_copy_at_length(length);
        ASSERT_TRUE(run.reported) << length;
        EXPECT_EQ(*run.reported, run.launched);
        EXPECT_EQ(unicode::utf8_to_utf16(*run.reported).size(), length);
        EXPECT_NE(run.reported->find("\\\xC3\xA4\xD0\x96\xF0\x9F\x98\x80" "aaa"), std::string::npos);
    }
}

TEST(Win32Profile, ReadsTheProcessEnvironmentAsUtf8) {
    {
        ScopedEnv profile(L"USERPROFILE", L"C:\\Users\\\u00C9mile \U0001F600");
        EXPECT_EQ(platform::profile_dir(), "C:\\Users\\\xC3\x89mile \xF0\x9F\x98\x80");
    }
    {
        // Longer than the first buffer.
        const std::wstring long_value = L"C:\\Users\\" + std::wstring(600, L'\u00E4');
        ScopedEnv profile(L"USERPROFILE", long_value.c_str());
        EXPECT_EQ(platform::profile_dir(), platform::win32::narrow(long_value));
    }
    const struct {
        const wchar_t* value;  // null: unset
        const char* why;
    } none[] = {
        {nullptr, "unset"},
        {L"", "empty"},
        {L"C:\\Users\\a\xD800", "an unpaired high surrogate"},
        {L"C:\\Users\\\xDC00" L"b", "an unpaired low surrogate"},
    };
    for (const auto& c : none) {
        ScopedEnv profile(L"USERPROFILE", c.value);
        EXPECT_EQ(platform::profile_dir(), std::nullopt) << c.why;
    }
}

TEST(Win32Profile, SavedHistoryShortensTheRealProfileInAnyCase) {
    ScopedEnv profile(L"USERPROFILE", L"C:\\Users\\\u00C9mile");
    const Profile current = Profile::current();
    EXPECT_TRUE(current.ignores_case);
    EXPECT_EQ(shorten_profile_path("c:\\USERS\\\xC3\xA9MILE\\Docs\\a.pdf", current), "%USERPROFILE%\\Docs\\a.pdf");
    EXPECT_EQ(shorten_profile_path("C:/users/\xC3\x89mile/a.pdf", current), "%USERPROFILE%/a.pdf");
    EXPECT_EQ(expand_profile_path("%USERPROFILE%\\a.pdf", current), "C:\\Users\\\xC3\x89mile\\a.pdf");
}

TEST(Win32Files, PathThatIsNotUtf8IsRefused) {
    const std::string dir = platform::win32::narrow(temp_path());
    const std::string bad = dir + "\\tarvok-\xFF.txt";
    const std::string replaced = dir + "\\tarvok-\xEF\xBF\xBD.txt";  // what the bad byte would become
    const auto written = platform::write_file_synced(bad, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_FALSE(platform::read_file(replaced)) << "no other file is written in its place";
    EXPECT_FALSE(platform::read_file(bad));
    EXPECT_FALSE(platform::remove_file(bad));
}

TEST(Win32Power, SystemPowerStatusAnswers) {
    // The answer the battery saver gets is the system's own line status.
    SYSTEM_POWER_STATUS status{};
    ASSERT_TRUE(::GetSystemPowerStatus(&status));
    EXPECT_EQ(platform::on_mains_power(), status.ACLineStatus != 0) << int(status.ACLineStatus);
}

TEST(Win32Keyboard, UnshiftedCharacterOfTheVirtualKey) {
    const auto of = [](std::uint32_t vk) { return platform::unshifted_character(nullptr, {0, vk, 0}); };
    EXPECT_EQ(of('1'), U'1');
    EXPECT_EQ(of('A'), U'a') << "the key, not the capital letter";
    EXPECT_EQ(of(VK_SPACE), U' ');
    // The stage runs Wine on a US layout: the key right of zero gives minus.
    EXPECT_EQ(of(VK_OEM_MINUS), U'-');
    EXPECT_EQ(of(VK_OEM_PLUS), U'=');
    EXPECT_EQ(of(VK_F1), std::nullopt);
    EXPECT_EQ(of(0), std::nullopt);
}

#endif  // _WIN32
