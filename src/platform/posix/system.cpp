/*
 * Answers questions about the desktop session from environment variables and GTK settings, and
 * runs the xdg-utils programs as child processes. Where output or exit status matters, run_capture
 * collects both and waits for the child; opening a URI only starts one and leaves the waiting to a
 * detached thread. The handler id, the desktop file written at registration and the name given to
 * xdg-mime share one constant, so they stay in step. The title bar colours are the one thing kept
 * between calls, under a mutex.
 */
#include "platform/system.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/platform.h"

extern char** environ;

namespace platform {

namespace {

constexpr const char* kDesktopFile = "tarvok-pdf-viewer.desktop";
constexpr const char* kPdfMime = "application/pdf";

// Unset and empty look the same to callers, so an empty XDG_DATA_HOME also falls back to the path
// under HOME.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower on a negative value, as a UTF-8 byte can be in a
    // signed char, is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(std::string s) {
    const auto ws = " \t\r\n";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// "ja_JP.UTF-8@cjk" -> "ja-JP"; none for the C locale.
std::optional<std::string> locale_to_tag(std::string value) {
    // Codeset and modifier go first, so "C.UTF-8" becomes "C" and is refused below too. With
    // neither present, npos keeps the whole string.
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
    for (char& c : value) {
        if (c == '_') c = '-';
    }
    return value;
}

// The pointers lead into the strings of `args`, which must stay alive and unchanged until the
// spawn has returned. The closing null ends the list.
std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

struct RunResult {
    int exit_code = -1;
    std::string out;
};

// Runs a program with an argument list (never through a shell) and collects
// its standard output.
std::optional<RunResult> run_capture(std::vector<std::string> args) {
    int fds[2];
    // Close-on-exec keeps both pipe ends from leaking into started programs; the copy that dup2
    // puts on standard output does not carry the flag and survives the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    auto argv = argv_of(args);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    RunResult result;
    // The write end is already closed on this side, so read returns 0 once every holder of the
    // child's output has closed it. Reading to the end before waitpid matters: a child with more
    // output than the pipe holds would otherwise block and never exit.
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) result.out.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and counts as -1, which callers testing for 0
    // treat as failure.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string data_home() {
    std::string d = env("XDG_DATA_HOME");
    if (!d.empty()) return d;
    return env("HOME") + "/.local/share";
}

std::string config_home() {
    std::string d = env("XDG_CONFIG_HOME");
    if (!d.empty()) return d;
    return env("HOME") + "/.config";
}

// A path as one argument of a desktop file's Exec line, or none when it
// holds characters such a line cannot carry.
std::optional<std::string> exec_argument(const std::string& path) {
    // The path /opt/a$b/100% comes out as "/opt/a\\$b/100%%", quotes included.
    std::string out = "\"";
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        // Inside quotes these four take a backslash; the desktop file's string
        // escaping then doubles every backslash.
        if (c == '"' || c == '`' || c == '$') out += "\\\\";
        if (c == '\\') {
            out += "\\\\\\\\";
            continue;
        }
        // A single % would be read as the start of a field code such as %f.
        if (c == '%') {
            out += "%%";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::mutex g_title_bar_mutex;
std::optional<TitleBarColors> g_title_bar;

}  // namespace

std::vector<std::string> preferred_ui_languages() {
    std::vector<std::string> out;
    // LANGUAGE lists languages by preference, separated by colons: "de:en_GB" gives "de", then
    // "en-GB". Empty entries drop out in locale_to_tag.
    std::stringstream list(env("LANGUAGE"));
    for (std::string item; std::getline(list, item, ':');) {
        if (auto tag = locale_to_tag(item)) out.push_back(*tag);
    }
    if (!out.empty()) return out;
    // The first variable that is not empty decides, even when it gives no tag: with LC_ALL=C and
    // LANG=de_DE.UTF-8 the list stays empty.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string v = env(name);
        if (v.empty()) continue;
        if (auto tag = locale_to_tag(v)) out.push_back(*tag);
        break;
    }
    return out;
}

// The first source with an answer wins: our own override, then GTK_THEME, then the GTK 3 settings
// file. An override other than "dark" or "light" is ignored, while any GTK_THEME without "dark" in
// it means Light.
Appearance system_appearance() {
    const std::string forced = lower(env("TARVOK_APPEARANCE"));
    if (forced == "dark") return Appearance::Dark;
    if (forced == "light") return Appearance::Light;
    const std::string gtk_theme = lower(env("GTK_THEME"));
    if (!gtk_theme.empty()) {
        return gtk_theme.find("dark") != std::string::npos ? Appearance::Dark : Appearance::Light;
    }
    // A missing file yields no lines and ends in Light. Either key alone can say dark; a value
    // that does not say so leaves the search going.
    std::ifstream ini(config_home() + "/gtk-3.0/settings.ini");
    for (std::string line; std::getline(ini, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = lower(trim(line.substr(eq + 1)));
        if (key == "gtk-application-prefer-dark-theme" && (value == "1" || value == "true")) return Appearance::Dark;
        if (key == "gtk-theme-name" && value.find("dark") != std::string::npos) return Appearance::Dark;
    }
    return Appearance::Light;
}

// True means only that xdg-open was started, not that anything opened the URI.
bool open_uri(const std::string& uri) {
    std::vector<std::string> args = {"xdg-open", uri};
    auto argv = argv_of(args);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    // xdg-open may wait for the handler; reap it off the caller's thread.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

std::optional<std::string> loaded_pdfium_version() {
    // A shared library here carries no file version (the four numbers a
    // Windows library's version resource holds), and the engine exports
    // none of its own: there is never a version to show.
    return std::nullopt;
}

std::string pdf_handler_id() { return kDesktopFile; }

std::optional<std::string> default_pdf_handler() {
    auto r = run_capture({"xdg-mime", "query", "default", kPdfMime});
    if (!r || r->exit_code != 0) return std::nullopt;
    // The program ends its answer with a newline, which must go before the id can equal
    // pdf_handler_id().
    std::string id = trim(r->out);
    if (id.empty()) return std::nullopt;
    return id;
}

bool register_pdf_handler(const std::string& executable) {
    const auto exec = exec_argument(executable);
    if (!exec) return false;
    namespace fs = std::filesystem;
    const std::string dir = data_home() + "/applications";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return false;
    const std::string file = dir + "/" + kDesktopFile;
    const std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tarvok PDF Viewer\n"
        "Comment=A simple PDF viewer\n"
        "Exec=" + *exec + " %f\n"
        "MimeType=application/pdf;\n"
        "Terminal=false\n";
    // The text goes to a temporary name first, so a failed write never reaches the replace step,
    // and xdg-mime is not asked about an entry that was not put in place.
    if (!write_file_synced(file + ".tmp", text) || !replace_file(file + ".tmp", file)) return false;
    // xdg-mime records the default under this folder, which a fresh account may lack. An error
    // here is not checked; the exit code below decides.
    fs::create_directories(config_home(), ec);
    auto r = run_capture({"xdg-mime", "default", kDesktopFile, kPdfMime});
    return r && r->exit_code == 0;
}

void set_title_bar_colors(std::uintptr_t native_window, std::uint32_t caption, std::uint32_t text,
                          std::uint32_t border) {
    // No window manager call here: the colours are kept for tests.
    std::lock_guard lock(g_title_bar_mutex);
    g_title_bar = TitleBarColors{native_window, caption, text, border};
}

std::optional<TitleBarColors> last_title_bar_colors() {
    std::lock_guard lock(g_title_bar_mutex);
    return g_title_bar;
}

}  // namespace platform
