#include "core/engine/save_files.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>

#include "core/util/paths.h"

namespace engine {

std::string page_range_text(const std::vector<std::uint64_t>& pages) {
    std::string text;
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
        if (!text.empty()) text += ',';
        text += std::to_string(pages[i] + 1);
        if (j > i) text += '-' + std::to_string(pages[j] + 1);
        i = j + 1;
    }
    return text;
}

namespace {

class SystemFileOps final : public FileOps {
public:
    explicit SystemFileOps(HeldFileWriter writer) : writer_(std::move(writer)) {}

    // A temporary stays held from its creation until it is renamed or
    // removed, so that another instance's cleaner leaves it alone.
    Result write_new(const std::string& path, std::string_view bytes) override {
        auto held = writer_(path, bytes);
        if (!held) return std::unexpected(held.error());
        std::lock_guard lock(mutex_);
        held_[path] = std::move(*held);
        return {};
    }
    Result link(const std::string& from, const std::string& to) override { return platform::link_file(from, to); }
    std::expected<std::string, platform::FileError> read(const std::string& path) override {
        return platform::read_file(path);
    }
    Renamed replace(const std::string& from, const std::string& to) override {
        return renaming(from, [&] { return platform::replace_file(from, to); });
    }
    Renamed replace_keeping(const std::string& from, const std::string& to) override {
        return renaming(from, [&] { return platform::replace_file_keeping_access(from, to); });
    }
    Result take_access(const std::string& like, const std::string& file) override {
        return platform::take_access_of(like, file);
    }
    Result remove(const std::string& path) override {
        (void)let_go(path);  // the file goes whatever its close said
        return platform::remove_file(path);
    }
    Result close(const std::string& path) override { return let_go(path); }

private:
    // Closes a file this process holds; nothing for any other.
    Result let_go(const std::string& path) {
        std::unique_ptr<platform::HeldFile> held;
        {
            std::lock_guard lock(mutex_);
            if (auto it = held_.find(path); it != held_.end()) {
                held = std::move(it->second);
                held_.erase(it);
            }
        }
        return held ? held->let_go() : Result{};
    }
    template <class Rename>
    Renamed renaming(const std::string& from, Rename rename) {
        // Where a held file cannot be renamed, it is let go just before; one
        // whose close failed is not put in place.
        if (!platform::held_files_can_be_renamed()) {
            if (auto closed = let_go(from); !closed) return std::unexpected(closed.error());
            if (auto done = rename(); !done) return std::unexpected(done.error());
            return Placed{};
        }
        // A failed rename leaves it held for the caller to remove. A close
        // that fails after the rename cannot undo it: the file, flushed when
        // it was written, is in place, and only the result tells of the close.
        if (auto done = rename(); !done) return std::unexpected(done.error());
        return Placed{.close_failed = !let_go(from)};
    }

    HeldFileWriter writer_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<platform::HeldFile>> held_;
};

// A name taken by another file makes a creation fail; a few fresh names
// are tried before giving up.
constexpr int kNameTries = 16;

constexpr std::string_view kTail = ".tmp";
constexpr std::size_t kUnique = 16;
// What a temporary's name adds to its target's: a dot before, a dot, the
// unique part and the tail after.
constexpr std::size_t kAdded = 1 + 1 + kUnique + kTail.size();

// The target's file name when `name` is one of temporary_name_for's names
// (for a long target name, the shortened one it carries).
std::optional<std::string> target_of_temporary(const std::string& name) {
    if (name.size() < 2 + kUnique + 1 + kTail.size() || name[0] != '.' || !name.ends_with(kTail)) return std::nullopt;
    const std::size_t dot = name.size() - kTail.size() - kUnique - 1;
    if (name[dot] != '.') return std::nullopt;
    for (std::size_t i = dot + 1; i < dot + 1 + kUnique; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
            return std::nullopt;
    return name.substr(1, dot - 1);
}

// The room a temporary's name leaves for its target's name in `folder`.
std::size_t target_units(const std::filesystem::path& folder) {
    const std::size_t room = util::room_for_name(util::to_utf8(folder));
    return room > kAdded ? room - kAdded : 1;
}

// The target's name as a temporary beside it in `folder` carries it.
std::string name_in_temporary(const std::string& name, const std::filesystem::path& folder) {
    return util::shorten_name_apart(name, target_units(folder));
}

template <class Create>
std::optional<std::string> create_beside(const std::string& target, Create create) {
    for (int i = 0; i < kNameTries; ++i) {
        const std::string name = temporary_name_for(target);
        auto made = create(name);
        if (made) return name;
        // Only a clash is worth another name; any other failure repeats.
        if (made.error().code != EEXIST && made.error().code != 80 /* ERROR_FILE_EXISTS */ &&
            made.error().code != 183 /* ERROR_ALREADY_EXISTS */)
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

namespace {

void remove_leftovers_beside(const std::filesystem::path& fs_path) {
    // The document's name, as its temporaries carry it in this folder: a
    // long name cut, with the mark that keeps it apart from others cut alike.
    const std::string own_name = name_in_temporary(util::to_utf8(fs_path.filename()), fs_path.parent_path());
    std::error_code ec;
    std::vector<std::filesystem::path> leftovers;
    for (std::filesystem::directory_iterator it(fs_path.parent_path().empty() ? "." : fs_path.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const auto target = target_of_temporary(util::to_utf8(it->path().filename()));
        if (target && (*target == own_name || util::has_pdf_extension(*target)))
            leftovers.push_back(it->path());
    }
    // A temporary that a running save still holds (another instance's) stays.
    // Failures are of no consequence: the next open or save tries again.
    for (const auto& leftover : leftovers) (void)platform::remove_unheld_file(util::to_utf8(leftover));
}

}  // namespace

void remove_leftover_temporaries(const std::string& path) {
    std::set<std::filesystem::path> cleaned;
    remove_leftover_temporaries(path, cleaned);
}

void remove_leftover_temporaries(const std::string& path, std::set<std::filesystem::path>& cleaned) {
    const std::filesystem::path fs_path = util::to_fs_path(path);
    std::error_code ec;
    // An overwrite writes beside the file a link names.
    for (const auto& file : {std::filesystem::absolute(fs_path, ec), std::filesystem::canonical(fs_path, ec)}) {
        if (file.empty() || !cleaned.insert(file.parent_path()).second) continue;
        remove_leftovers_beside(file);
    }
}

FileOps& system_file_ops() {
    static SystemFileOps ops([](const std::string& path, std::string_view bytes) {
        return platform::write_new_file_held(path, bytes);
    });
    return ops;
}

std::unique_ptr<FileOps> file_ops_writing_with(HeldFileWriter writer) {
    return std::make_unique<SystemFileOps>(std::move(writer));
}

std::string temporary_name_for(const std::string& target) {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    const std::filesystem::path path = util::to_fs_path(target);
    // A name near the system's limits is shortened so that the temporary's
    // still fits; where not even one character fits, the creation fails and
    // nothing is written.
    const std::string name = name_in_temporary(util::to_utf8(path.filename()), path.parent_path());
    char unique[kUnique + 1];
    std::snprintf(unique, sizeof unique, "%016llx",
                  static_cast<unsigned long long>(seed + counter.fetch_add(1) * 0x9E3779B97F4A7C15ull));
    std::filesystem::path temp =
        path.parent_path() / util::to_fs_path("." + name + "." + std::string(unique) + std::string(kTail));
    return util::to_utf8(temp);
}

std::optional<std::string> write_temporary(FileOps& ops, const std::string& target, std::string_view bytes) {
    return create_beside(target, [&](const std::string& name) { return ops.write_new(name, bytes); });
}

std::expected<Placed, EditError> place_new_file(FileOps& ops, const std::string& temporary, const std::string& target) {
    if (auto placed = ops.replace_keeping(temporary, target)) return *placed;
    (void)ops.remove(temporary);  // best effort: the save has failed already
    return std::unexpected(EditError::WriteFailed);
}

std::expected<Placed, EditError> replace_document(FileOps& ops, const std::string& temporary,
                                                const std::string& document,
                                                const std::optional<std::string>& backup,
                                                const std::function<void()>& before_rename,
                                                bool take_replaced_access) {
    auto fail = [&] {
        (void)ops.remove(temporary);  // best effort: the document is untouched
        return std::unexpected(EditError::ReplaceFailed);
    };
    // A backup that already is the document (a second name of it, as an
    // overwrite cut short leaves) holds what it should; renaming a new link
    // onto it would do nothing and leave the link behind.
    std::error_code same_ec;
    const bool backup_is_document =
        backup && std::filesystem::equivalent(util::to_fs_path(document), util::to_fs_path(*backup), same_ec);
    if (backup && !backup_is_document) {
        // The backup is made under a fresh name and renamed over the old
        // one, so the old backup stays until the new one is whole.
        auto second_name = create_beside(*backup, [&](const std::string& name) { return ops.link(document, name); });
        if (!second_name) {
            auto bytes = ops.read(document);
            if (!bytes) return fail();
            second_name = write_temporary(ops, *backup, *bytes);
            if (!second_name) return fail();
            // Closed before it replaces the old backup: a close that fails
            // (a file system that writes only then) leaves a copy that may
            // not be whole, and the document must not be replaced over it.
            if (!ops.take_access(document, *second_name) || !ops.close(*second_name)) {
                (void)ops.remove(*second_name);
                return fail();
            }
        }
        if (!ops.replace(*second_name, *backup)) {
            (void)ops.remove(*second_name);
            return fail();
        }
    }
    if (before_rename) before_rename();
    auto replaced = take_replaced_access ? ops.replace_keeping(temporary, document) : ops.replace(temporary, document);
    if (!replaced) return fail();
    return *replaced;
}

}  // namespace engine
