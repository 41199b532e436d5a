/*
 * Runs the platform's file functions on real files: writing, replacing, linking, reading through
 * an open handle, holding a temporary against cleaners and locking, plus the UTF-8 and UTF-16
 * conversions. Tests that write to disk make their own folder with temp_folder and delete it as
 * their last step, so they share no files; a failed ASSERT returns early and leaves the folder
 * behind. The hold tests pass an OddLocks object in place of the system's locks, so that file
 * systems with failing or unusual locks can be played through on an ordinary disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/platform.h"
#include "platform/unicode.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/file_locks.h"
#endif

namespace {

// The random number keeps runs at the same time apart. An existing folder would be accepted
// without an error, so only the number prevents sharing. The caller deletes the folder.
std::string temp_folder() {
    std::random_device rd;
    auto p = std::filesystem::temp_directory_path() / ("tarvok-platform-" + std::to_string(rd()));
    std::filesystem::create_directories(p);
    return p.string();
}

}  // namespace

TEST(Platform, ExecutablePathNamesThisTest) {
    const auto exe = platform::executable_path();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::u8path(*exe)));
    // Ties the test to the name of its program: a renamed test executable must be renamed here
    // too.
    EXPECT_NE(exe->find("platform_tests"), std::string::npos);
}

TEST(Platform, WriteReplaceReadRemove) {
    const std::string dir = temp_folder();
    const char sep = platform::preferred_separator();
    const std::string target = dir + sep + "t\xC3\xA4rget.json";  // a non-ASCII name
    const std::string tmp = target + ".tmp";
    ASSERT_TRUE(platform::write_file_synced(target, "old"));
    // The length is given because the text holds a NUL: 3 + 1 + 5 = 9 bytes. Without it the string
    // would end after "new", and a write that stops at a NUL would go unnoticed.
    ASSERT_TRUE(platform::write_file_synced(tmp, std::string("new\0bytes", 9)));
    ASSERT_TRUE(platform::replace_file(tmp, target));
    EXPECT_EQ(platform::read_file(target).value(), std::string("new\0bytes", 9));
    // The replace moved the temporary, so its name is free again. The second replace fails for
    // that reason, and the folder made below can take the same name.
    EXPECT_FALSE(platform::read_file(tmp));
    EXPECT_FALSE(platform::replace_file(tmp, target)) << "renaming a missing file fails";
    ASSERT_TRUE(platform::remove_file(target));
    EXPECT_FALSE(platform::read_file(target));
    EXPECT_FALSE(platform::remove_file(target));
    std::filesystem::create_directory(std::filesystem::u8path(tmp));
    EXPECT_FALSE(platform::write_file_synced(tmp, "x")) << "a folder in the way makes the write fail";
    std::filesystem::remove_all(std::filesystem::u8path(dir));
}

TEST(Platform, NewFilesAreExclusiveAndLinksShareTheContent) {
    const std::string dir = temp_folder();
    const char sep = platform::preferred_separator();
    const std::string file = dir + sep + "n\xC3\xA9w.pdf";
    const std::string other = dir + sep + "other.pdf";
    const std::string link = dir + sep + "link.pdf";
    ASSERT_TRUE(platform::write_new_file_synced(file, "first"));
    const auto again = platform::write_new_file_synced(file, "second");
    ASSERT_FALSE(again) << "an existing file is never truncated";
    // The failure comes from opening, before a byte is written, which is why the first content is
    // still whole.
    EXPECT_EQ(again.error().operation, "open");
    EXPECT_EQ(platform::read_file(file).value(), "first");

    ASSERT_TRUE(platform::link_file(file, link));
    EXPECT_EQ(platform::read_file(link).value(), "first");
    ASSERT_TRUE(platform::write_new_file_synced(other, "x"));
    EXPECT_FALSE(platform::link_file(file, other)) << "a link never replaces a file";
    // Replacing one name leaves the other with the old content.
    ASSERT_TRUE(platform::replace_file(other, file));
    EXPECT_EQ(platform::read_file(file).value(), "x");
    EXPECT_EQ(platform::read_file(link).value(), "first");
    EXPECT_FALSE(platform::link_file(dir + sep + "missing.pdf", dir + sep + "l2.pdf"));
    std::filesystem::remove_all(std::filesystem::u8path(dir));
}

TEST(Platform, AnOpenFileReadsWhatItOpenedAndTellsAChange) {
    const std::string dir = temp_folder();
    const std::string path = dir + platform::preferred_separator() + "doc.pdf";
    const auto fs_path = std::filesystem::u8path(path);
    ASSERT_TRUE(platform::write_file_synced(path, "0123456789"));
    auto file = platform::open_read_only(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 10u);
    const auto opened = file->stat();
    ASSERT_TRUE(opened);
    EXPECT_EQ(platform::stat_file(path), opened) << "the path and the open file agree";
    char buf[4] = {};
    // Bytes 6 to 9 end exactly at the size of 10. The read at 8 would need 12 bytes and fails as a
    // whole instead of giving back the two that exist.
    ASSERT_TRUE(file->read_at(6, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_FALSE(file->read_at(8, buf, 4)) << "past the end";
#ifndef _WIN32
    // Removed: the open file still reads its content and is unchanged.
    std::filesystem::remove(fs_path);
    EXPECT_EQ(file->stat(), opened);
    ASSERT_TRUE(file->read_at(0, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_FALSE(platform::stat_file(path));
    // The name is gone after the removal, so the file is written and opened again: the steps below
    // need the path and the handle to mean the same file.
    ASSERT_TRUE(platform::write_file_synced(path, "0123456789"));
    file = platform::open_read_only(path);
    ASSERT_TRUE(file);
#endif
    const auto before = file->stat();
    // Rewritten in place, as another program may do: the same file, changed.
    std::ofstream(fs_path, std::ios::binary | std::ios::trunc) << "other";
    // Truncating keeps the file itself, so the handle opened earlier sees the size go from 10 to
    // 5.
    EXPECT_NE(file->stat(), before);
    EXPECT_EQ(file->stat(), platform::stat_file(path));
    // Closed before the folder is deleted, since an open handle can keep Windows from removing the
    // file.
    file.reset();
    EXPECT_FALSE(platform::open_read_only(dir)) << "a folder is not read";
    EXPECT_FALSE(platform::stat_file(dir));
    EXPECT_FALSE(platform::open_read_only(dir + platform::preferred_separator() + "missing.pdf"));
    std::filesystem::remove_all(std::filesystem::u8path(dir));
}

TEST(Platform, ANewFileTakesTheReplacedFilesAccess) {
    const std::string dir = temp_folder();
    const char sep = platform::preferred_separator();
    const std::string target = dir + sep + "doc.pdf";
    const std::string fresh = dir + sep + "fresh.pdf";
    // Creates a temporary under a name that must be free, because the write is exclusive. The loop
    // below can use "t" three times only because each replace moves it away.
    auto write_temp = [&](const std::string& name) {
        const std::string temp = dir + sep + name;
        EXPECT_TRUE(platform::write_new_file_synced(temp, "new"));
        return temp;
    };
    ASSERT_TRUE(platform::write_file_synced(target, "old"));
#ifdef _WIN32
    const auto wide = std::filesystem::u8path(target).wstring();
    ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(platform::replace_file_keeping_access(write_temp("t1"), target));
    EXPECT_EQ(platform::read_file(target).value(), "new");
    // The temporary was never hidden, so the attribute found here must have been carried over from
    // the file it replaced.
    EXPECT_TRUE(::GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN) << "the attributes stay";
#else
    auto mode_of = [](const std::string& p) {
        // Keeps the nine permission bits. A failed stat gives -1, which no expected mode equals,
        // so a missing file cannot pass.
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    // Kept aside for the last step, where it goes to a name that does not exist yet.
    const std::string temp = write_temp("t1");
    EXPECT_EQ(mode_of(temp), 0600) << "a temporary is private";
    // Besides the temporary's own 0600, one mode opens the file to the group and one to others, so
    // a replace that leaves 0600 in place fails on the second round.
    for (const int mode : {0600, 0640, 0604}) {
        ::chmod(target.c_str(), static_cast<mode_t>(mode));
        ASSERT_TRUE(platform::replace_file_keeping_access(write_temp("t"), target));
        EXPECT_EQ(mode_of(target), mode);
        EXPECT_EQ(platform::read_file(target).value(), "new");
    }
    // The mask can only be read by setting it, so it is set to 0 and put back at once. It belongs
    // to the whole process: a file created by another thread in between would get the wider mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_TRUE(platform::replace_file_keeping_access(temp, fresh));
    // With a mask of 022 this expects 0666 & ~022 = 0644, not the 0600 the temporary had.
    EXPECT_EQ(mode_of(fresh), static_cast<int>(0666 & ~mask)) << "nothing replaced: a new file's mode";
#endif
    std::filesystem::remove_all(std::filesystem::u8path(dir));
}

// A rewrite of the same size whose last-write time is put back (touch -r)
// leaves size, time and identity as they were; only the status shows it.
TEST(Platform, TheStatusTellsARewriteWhoseTimeWasPutBack) {
    const std::string dir = temp_folder();
    const std::string path = dir + platform::preferred_separator() + "doc.pdf";
    const auto fs_path = std::filesystem::u8path(path);
    ASSERT_TRUE(platform::write_file_synced(path, "0123456789"));
    const auto before = platform::stat_file(path);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->links, 1u);
#ifdef _WIN32
    // To the 100 ns, as the system keeps it (the library's setter rounds).
    auto put_time_back = [&] {
        HANDLE h = ::CreateFileW(fs_path.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        // A failed ASSERT leaves only this lambda, not the test, and it needs the lambda to return
        // nothing.
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // FILETIME takes the low 32 bits first and then the high ones; the cast drops the upper
        // half of the 64-bit time.
        FILETIME ft{static_cast<DWORD>(before->modified), static_cast<DWORD>(before->modified >> 32)};
        EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &ft));
        ::CloseHandle(h);
    };
#else
    // Read before the first rewrite, because every rewrite moves the time.
    const auto time = std::filesystem::last_write_time(fs_path);
    auto put_time_back = [&] { std::filesystem::last_write_time(fs_path, time); };
#endif
    // The status time is read at the clock's own steps: rewritten until it
    // has moved on.
    std::optional<platform::FileStat> after;
    // The new text has 10 bytes like the old one, so the size cannot give the change away. The
    // limit ends the loop where the status time never moves; the checks below then fail instead of
    // the test hanging.
    for (int i = 0; i < 100000 && (!after || after->status_changed == before->status_changed); ++i) {
        std::ofstream(fs_path, std::ios::binary | std::ios::trunc) << "abcdefghij";
        put_time_back();
        after = platform::stat_file(path);
    }
    ASSERT_TRUE(after);
    // Passes although status_changed differs, so comparing two FileStat values leaves that field
    // out. Code that must notice such a rewrite has to compare it separately.
    EXPECT_EQ(*after, *before) << "size, time and identity stay";
    EXPECT_NE(after->status_changed, before->status_changed);
    EXPECT_EQ(after->links, 1u);
    auto file = platform::open_read_only(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->stat()->status_changed, after->status_changed) << "the path and the open file agree";
    file.reset();
    std::filesystem::remove_all(std::filesystem::u8path(dir));
}

// A file a save is still writing stays while another process cleans the
// folder; once let go, it is a leftover like any other.
TEST(Platform, AHeldFileIsNotRemoved) {
    const std::string dir = temp_folder();
    const char sep = platform::preferred_separator();
    const std::string path = dir + sep + ".doc.pdf.0123456789abcdef.tmp";
    auto held = platform::write_new_file_held(path, "new");
    ASSERT_TRUE(held);
    EXPECT_FALSE(platform::write_new_file_held(path, "again")) << "still exclusive";
    EXPECT_FALSE(platform::remove_unheld_file(path));
    EXPECT_EQ(platform::read_file(path).value(), "new") << "readable while held";
    EXPECT_TRUE((*held)->let_go());
    EXPECT_TRUE((*held)->let_go()) << "once let go, nothing more to say";
    // The arrow on held reaches the pointer inside it, so this destroys the holder; held itself
    // still has a value.
    held->reset();
    EXPECT_TRUE(platform::remove_unheld_file(path));
    EXPECT_FALSE(platform::read_file(path));
    EXPECT_FALSE(platform::remove_unheld_file(path)) << "nothing there";
    std::filesystem::remove_all(std::filesystem::u8path(dir));
}

#ifndef _WIN32
namespace {

// Locks as file systems give them: refused with an error, or (as NFS, where
// they are byte-range locks) refused on a descriptor opened read-only, or
// taken by a cleaner that removes the file just before ours is asked for.
class OddLocks final : public platform::FileLocks {
public:
    enum class Kind { Fails, NeedsWritable, CleanerFirst };
    // The error matters only for Fails; the other kinds leave it at 0.
    OddLocks(Kind kind, int error = 0) : kind_(kind), error_(error) {}
    // Gives back an errno value for a refused lock, as the system's own version does, so the
    // callers cannot tell the two apart.
    int lock_exclusive(int fd) override {
        switch (kind_) {
            case Kind::Fails: return error_;
            case Kind::NeedsWritable:
                // The access mode is a masked value and not a flag: O_RDONLY is 0 on Linux, so
                // testing it as a bit would never match.
                if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) return EBADF;
                break;
            case Kind::CleanerFirst: {
                // Only the descriptor is passed in, so the file's path is looked up through /proc,
                // which ties this case to Linux.
                const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd));
                const int cleaner = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                // A flock lock belongs to the open file description, so this second open conflicts
                // with fd inside one process just as another process would.
                EXPECT_EQ(::flock(cleaner, LOCK_EX | LOCK_NB), 0);
                // Asked for while the cleaner still holds its lock, so the refusal is a real one.
                // The file is then unlinked before the cleaner closes, as a cleaner removes a file
                // under its lock.
                const int ours = platform::system_file_locks().lock_exclusive(fd);
                ::unlink(path.c_str());
                ::close(cleaner);
                return ours;
            }
        }
        // NeedsWritable comes here with a writable descriptor and takes a real lock, so a held
        // file does block the cleaner.
        return platform::system_file_locks().lock_exclusive(fd);
    }

private:
    Kind kind_;
    int error_;
};

// Counts names, so a stray file left by a write or a removal shows up as well.
std::size_t entries_in(const std::string& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// remove_unheld_file as the file's owner, a plain user: root may write any
// file, so a test run as root removes it as another user in a child.
bool remove_as_owner(const std::string& dir, const std::string& path) {
    if (::geteuid() != 0) return platform::remove_unheld_file(path);
    const uid_t user = 65534;
    // The folder changes owner too, because removing a name needs write access to the folder and
    // not to the file.
    if (::chown(dir.c_str(), user, user) != 0 || ::chown(path.c_str(), user, user) != 0) return false;
    // The rights are dropped in a child because setuid as root cannot be undone; the parent goes
    // on as root for the other tests.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group. _exit skips the exit handlers and buffered output copied from the parent.
        if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
        ::_exit(platform::remove_unheld_file(path) ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    // Only a normal exit with 0 is a removal; a signal, a refused removal (1) and rights that
    // could not be dropped (2) all give false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Only another process holding the new file means its name is taken; a file
// system whose locks fail for another reason still gets the file, and a
// cleaner there leaves everything alone.
TEST(Platform, WhereLocksFailTheFileIsWrittenUnheld) {
    using K = OddLocks::Kind;
    const struct {
        const char* name;
        OddLocks locks;
        bool written;
    } cases[] = {
        {"no lock manager", OddLocks(K::Fails, ENOLCK), true},
        {"no locks at all", OddLocks(K::Fails, EOPNOTSUPP), true},
        {"a cleaner took it first", OddLocks(K::CleanerFirst), false},
    };
    // Copied, not referenced: the table is const and lock_exclusive is not, so the locks of a
    // table row could not be used directly.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = temp_folder();
        const std::string path = dir + "/.doc.pdf.0123456789abcdef.tmp";
        auto held = platform::write_new_file_held(path, "new", c.locks);
        EXPECT_EQ(held.has_value(), c.written);
        if (held) {
            EXPECT_EQ(platform::read_file(path).value(), "new");
            OddLocks cleaner = c.locks;
            // Without a lock the cleaner cannot tell a leftover from a file being written, so it
            // must leave the file, which the count of 1 below confirms.
            EXPECT_FALSE(platform::remove_unheld_file(path, cleaner)) << "a cleaner gets no lock either";
            EXPECT_TRUE((*held)->let_go());
            EXPECT_EQ(entries_in(dir), 1u);
        } else {
            EXPECT_EQ(held.error().code, EEXIST) << "a name taken: the caller tries another";
            // OddLocks unlinked the file during the lock call, so an empty folder also shows that
            // the failed write made no second file.
            EXPECT_EQ(entries_in(dir), 0u) << "the cleaner removed it";
        }
        std::filesystem::remove_all(dir);
    }
}

// Where a lock needs a descriptor that may write, the cleaner still removes
// a leftover, and still leaves a held file alone; a leftover that took a
// read-only mode goes where the lock takes a read-only descriptor.
TEST(Platform, TheCleanerLocksWhereLocksNeedAWritableDescriptor) {
    const std::string dir = temp_folder();
    const std::string left = dir + "/.doc.pdf.00000000000000aa.tmp";
    const std::string read_only = dir + "/.doc.pdf.00000000000000bb.tmp";
    const std::string held_path = dir + "/.doc.pdf.00000000000000cc.tmp";
    std::ofstream(left) << "partial";
    std::ofstream(read_only) << "partial";
    ::chmod(read_only.c_str(), 0444);
    OddLocks nfs(OddLocks::Kind::NeedsWritable);
    auto held = platform::write_new_file_held(held_path, "being written", nfs);
    ASSERT_TRUE(held);
    // This leftover has an ordinary mode, so the cleaner can open it for writing and get its lock.
    EXPECT_TRUE(platform::remove_unheld_file(left, nfs));
    EXPECT_FALSE(platform::remove_unheld_file(held_path, nfs));
    EXPECT_EQ(platform::read_file(held_path).value(), "being written");
    // Mode 0444 keeps the owner from opening the file for writing, so the lock must work on a
    // read-only descriptor. The nfs locks would refuse that, hence the system's own here.
    EXPECT_TRUE(remove_as_owner(dir, read_only)) << "the system's locks, on a file its owner may not write";
    // The one entry left is the held file.
    EXPECT_EQ(entries_in(dir), 1u);
    std::filesystem::remove_all(dir);
}
#endif

TEST(Platform, ToLowerFoldsUnicode) {
    EXPECT_EQ(platform::to_lower("C:\\USERS\\KIM"), "c:\\users\\kim");
    EXPECT_EQ(platform::to_lower("\xC3\x89MILE \xD0\x96"), "\xC3\xA9mile \xD0\xB6");  // Émile Ж
    // The invalid byte stays as it is and the letter after it is still folded. The literals are
    // split because B would otherwise be read as another hex digit of the escape.
    EXPECT_EQ(platform::to_lower("a\xFF" "B"), "a\xFF" "b");
}

TEST(Unicode, ConversionsReplaceUnpairedSurrogates) {
    // A surrogate without its partner becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(unicode::utf16_to_utf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(unicode::utf16_to_utf8(u"\xDC00"), "\xEF\xBF\xBD");
    // A proper pair joins to one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes
    // in UTF-8.
    EXPECT_EQ(unicode::utf16_to_utf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(unicode::utf8_to_utf16("\xF0\x9F\x98\x80\xC3\xA4"), u"\xD83D\xDE00\x00E4");
    EXPECT_EQ(unicode::utf8_to_utf16("a\xFF"), u"a\xFFFD");
    // The refused rows are a sequence cut short, an overlong form of NUL, an encoded surrogate
    // (U+D800) and U+110000, one past the last code point.
    const struct {
        const char* bytes;
        bool valid;
    } cases[] = {{"", true},          {"abc", true},      {"\xC3\xA4", true},    {"\xC3", false},
                 {"\xC0\x80", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xE2\x82\xAC", true}};
    for (const auto& c : cases) EXPECT_EQ(unicode::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

// The lock beside the settings: one holder at a time, a bounded wait for
// another, a link at its name not followed; gone with its holder.
TEST(Platform, FileLockIsHeldByOneAtATime) {
    const auto dir = std::filesystem::u8path(temp_folder());
    const std::string path = (dir / "config.json.lock").string();
    auto first = platform::lock_file(path, std::chrono::milliseconds(0));
    ASSERT_TRUE(first);
    // The first lock lives in this same process, so the lock must also conflict between two
    // holders within one program.
    const auto second = platform::lock_file(path, std::chrono::milliseconds(30));
    ASSERT_FALSE(second) << "held by the first";
    EXPECT_EQ(second.error().why, platform::LockFailure::Held);
    first->reset();
    // The result is a temporary, so this lock is released again at the end of the statement.
    EXPECT_TRUE(platform::lock_file(path, std::chrono::milliseconds(0)));
    // A folder at the name is no lock file; neither is a link, never followed.
    std::filesystem::create_directory(dir / "folder.lock");
    const auto folder = platform::lock_file((dir / "folder.lock").string(), std::chrono::milliseconds(0));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().why, platform::LockFailure::NotOurs);
#ifndef _WIN32
    const std::string linked = (dir / "linked.lock").string();
    // The link's target does not exist. Had the link been followed, creating the lock file would
    // have made the target, which the last check rules out.
    std::filesystem::create_symlink(dir / "target", linked);
    const auto link = platform::lock_file(linked, std::chrono::milliseconds(0));
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().why, platform::LockFailure::NotOurs);
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));
#endif
    std::filesystem::remove_all(dir);
}
