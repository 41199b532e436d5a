// Performs one of the program's writes and kills itself with SIGKILL at the
// chosen step, so a test can look at what a crash at that moment leaves.
//
//   crash_write MODE DIR STEP TAG
// MODE: config | save_as | overwrite | overwrite_backup. STEP counts the
// kill points from 0; -1 runs the write to the end. TAG picks the content.
// Exits 0 when the write finished, 1 when it failed, 2 on bad arguments.

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/config/app_config.h"
#include "core/config/settings_file.h"
#include "core/engine/save_files.h"
#include "platform/platform.h"

namespace {

long g_step = -1;

// True at the one step where the process is to die.
bool kill_here() { return g_step-- == 0; }

[[noreturn]] void die() {
    std::raise(SIGKILL);
    std::abort();
}

void point() {
    if (kill_here()) die();
}

// A write cut short leaves a file with only the first part of its bytes.
template <class Write>
auto killable_write(std::string_view bytes, Write write) {
    point();
    for (std::size_t quarter = 1; quarter <= 3; ++quarter) {
        if (kill_here()) {
            (void)write(bytes.substr(0, bytes.size() * quarter / 4));
            die();
        }
    }
    auto result = write(bytes);
    point();
    return result;
}

template <class Op>
auto around(Op op) {
    point();
    auto result = op();
    point();
    return result;
}

class KillingSettingsOps final : public FileOps {
public:
    std::expected<void, platform::FileError> write_synced(const std::string& path, std::string_view bytes) const override {
        return killable_write(bytes, [&](std::string_view b) { return FileOps::write_synced(path, b); });
    }
    std::expected<void, platform::FileError> replace(const std::string& from, const std::string& to) const override {
        return around([&] { return FileOps::replace(from, to); });
    }
    std::expected<void, platform::FileError> remove(const std::string& path) const override {
        return around([&] { return FileOps::remove(path); });
    }
};

class KillingEditorOps final : public engine::FileOps {
public:
    Result write_new(const std::string& path, std::string_view bytes) override {
        return killable_write(bytes, [&](std::string_view b) { return real().write_new(path, b); });
    }
    Result link(const std::string& from, const std::string& to) override {
        return around([&] { return real().link(from, to); });
    }
    std::expected<std::string, platform::FileError> read(const std::string& path) override { return real().read(path); }
    Renamed replace(const std::string& from, const std::string& to) override {
        return around([&] { return real().replace(from, to); });
    }
    Renamed replace_keeping(const std::string& from, const std::string& to) override {
        return around([&] { return real().replace_keeping(from, to); });
    }
    Result take_access(const std::string& like, const std::string& file) override {
        return around([&] { return real().take_access(like, file); });
    }
    Result remove(const std::string& path) override {
        return around([&] { return real().remove(path); });
    }
    Result close(const std::string& path) override {
        return around([&] { return real().close(path); });
    }

private:
    static engine::FileOps& real() { return engine::system_file_ops(); }
};

// Big enough that a cut write is plainly partial.
std::string content(std::string_view tag) {
    std::string text;
    while (text.size() < 100000) text += std::string(tag) + ' ';
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string mode = argv[1];
    const std::string dir = argv[2];
    g_step = std::strtol(argv[3], nullptr, 10);
    const std::string tag = argv[4];

    if (mode == "config") {
        static const KillingSettingsOps ops;
        SettingsFile file = SettingsFile::in(dir);
        file.ops = &ops;
        file.profile_override = Profile{};
        AppConfig config = AppConfig::load(file);
        config.theme = tag;
        config.print_settings["Printer"] = content(tag);
        return config.save(file) ? 0 : 1;
    }
    KillingEditorOps ops;
    // What the program does before a save while it is the only instance.
    engine::remove_leftover_temporaries(util::join_path(dir, "doc.pdf"));
    if (mode == "save_as") {
        const std::string target = util::join_path(dir, "out.pdf");
        auto temporary = engine::write_temporary(ops, target, content(tag));
        if (!temporary) return 1;
        return engine::place_new_file(ops, *temporary, target) ? 0 : 1;
    }
    if (mode == "overwrite" || mode == "overwrite_backup") {
        const std::string document = util::join_path(dir, "doc.pdf");
        std::optional<std::string> backup;
        if (mode == "overwrite_backup") backup = util::join_path(dir, "doc.bak.pdf");
        auto temporary = engine::write_temporary(ops, document, content(tag));
        if (!temporary) return 1;
        return engine::replace_document(ops, *temporary, document, backup) ? 0 : 1;
    }
    return 2;
}
