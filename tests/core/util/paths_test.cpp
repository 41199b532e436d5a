/*
 * Exercises the path helpers in util: absolute paths, file and PDF checks, comparison of
 * spellings, and cutting names to a limit. Tests that resolve relative names or need real files
 * hold a Folder, which moves the process into a fresh temporary directory and back again. The
 * comparison tables name their path style, so both the Posix and the Windows rules run on either
 * system. Tests needing links or a fifo are built only off Windows.
 */
#include "core/util/paths.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// The working directory is process-wide, so tests holding one of these must not run at the same
// time in one process.
struct Folder {
    fs::path dir;
    // Initialised before the constructor body runs, so it holds the directory from before the move
    // into "sub".
    fs::path old_cwd = fs::current_path();
    Folder() {
        dir = fs::temp_directory_path() / ("paths_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same seed and test name may have left.
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        fs::current_path(dir / "sub");
    }
    ~Folder() {
        // Leaving comes first: Windows refuses to remove a process's current directory.
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }
};

TEST(Paths, AbsoluteIsLexicallyNormalAndSharedBySpellings) {
    Folder f;
    const std::string base = util::to_utf8(fs::current_path());
    // Built from the working directory as the system reports it, whose spelling can differ from
    // f.dir when the temporary directory is reached through a link.
    const std::string expected = util::to_utf8(fs::current_path() / "x.pdf");
    for (const std::string& given : {std::string("x.pdf"), std::string("./x.pdf"), std::string("../sub/x.pdf"),
                                     base + "/./x.pdf", expected}) {
        SCOPED_TRACE(given);
        EXPECT_EQ(util::absolute_path(given), expected);
        EXPECT_TRUE(util::same_path(util::absolute_path(given), expected));
    }
    // An empty path stays empty instead of turning into the working directory.
    EXPECT_EQ(util::absolute_path(""), "");
}

#ifndef _WIN32
TEST(Paths, AbsoluteKeepsSymlinks) {
    Folder f;
    std::ofstream(f.dir / "real.pdf") << "x";
    fs::create_symlink(f.dir / "real.pdf", f.dir / "sub" / "link.pdf");
    // The link sits in "sub" and its target one level up, so resolving the link would give a
    // visibly different path.
    EXPECT_EQ(util::absolute_path("link.pdf"), util::to_utf8(f.dir / "sub" / "link.pdf"));
}

TEST(Paths, OnlyRegularFilesAndLinksToThemAreFiles) {
    Folder f;
    std::ofstream(f.dir / "real.pdf") << "x";
    fs::create_symlink(f.dir / "real.pdf", f.dir / "link.pdf");
    // A failure has to end the test here: the path would then be missing, and the fifo check below
    // would pass for the wrong reason.
    ASSERT_EQ(::mkfifo((f.dir / "fifo.pdf").c_str(), 0600), 0);
    EXPECT_TRUE(util::is_regular_file(util::to_utf8(f.dir / "real.pdf")));
    EXPECT_TRUE(util::is_regular_file(util::to_utf8(f.dir / "link.pdf")));
    EXPECT_FALSE(util::is_regular_file(util::to_utf8(f.dir / "fifo.pdf")));
    EXPECT_FALSE(util::is_regular_file(util::to_utf8(f.dir / "sub")));
    EXPECT_FALSE(util::is_regular_file(util::to_utf8(f.dir / "missing.pdf")));
}
#endif

TEST(Paths, FileNameOfAPath) {
    EXPECT_EQ(util::file_name("/a/b/c.pdf"), "c.pdf");
    EXPECT_EQ(util::file_name("c.pdf"), "c.pdf");
    // A trailing separator leaves no file name, though has_pdf_extension below still looks at the
    // name before it.
    EXPECT_EQ(util::file_name("/a/b/"), std::nullopt);
    EXPECT_EQ(util::file_name(""), std::nullopt);
}

TEST(Paths, PdfExtension) {
    // The last literal is split in two because a hex escape takes every hex digit after it, and
    // "f" is one.
    const struct {
        const char* path;
        bool want;
    } cases[] = {
        {"a.pdf", true},
        {"/d/B.PDF", true},
        {"c.Pdf", true},
        {"d/a..pdf", true},
        {"x.pdf/", true},  // the name before a trailing separator
        {".pdf", false},   // a hidden file's name, no extension
        {"/d/.pdf", false},
        {"a.pdfx", false},
        {"a.pd", false},
        {"a.pdf ", false},
        {"a.", false},
        {"pdf", false},
        {"", false},
        {"..", false},
        {"dir.pdf/x", false},
        {"dir.pdf\\x", false},  // a separator on Windows, a name character elsewhere
        {"a.p\xc3\xa4" "f", false},  // three letters, four bytes
    };
    for (const auto& c : cases) EXPECT_EQ(util::has_pdf_extension(c.path), c.want) << c.path;
}

}  // namespace

// Two spellings and whether they count as the same path under the style the test passes.
struct SamePathCase {
    const char* a;
    const char* b;
    bool same;
};

TEST(Paths, PosixComponentsSplitOnSlashOnlyAndKeepCase) {
    const SamePathCase cases[] = {
        {"/docs/a.pdf", "/docs//a.pdf", true},
        {"/docs/a.pdf", "/docs/./a.pdf", true},
        {"/docs/a.pdf/", "/docs/a.pdf", true},
        {"/docs/a.pdf", "/docs/A.pdf", false},
        {"/docs/a.pdf", "/docs/x/../a.pdf", false},  // ".." is a name, not resolved
        {"docs/a.pdf", "/docs/a.pdf", false},         // relative never equals absolute
        {"./a.pdf", "a.pdf", false},                  // a leading "." is kept
        {"/docs\\a.pdf", "/docs/a.pdf", false},       // a backslash is part of a name
        {"C:/a.pdf", "c:/a.pdf", false},              // no drives here
    };
    for (const auto& c : cases)
        EXPECT_EQ(util::same_path(c.a, c.b, util::PathStyle::Posix), c.same) << c.a << " vs " << c.b;
    // Runs of slashes and the trailing one give no empty names. The root is kept as a flag, beside
    // an empty prefix.
    EXPECT_EQ(util::path_components("//x///y/", util::PathStyle::Posix),
              (util::PathComponents{"", true, {"x", "y"}}));
}

TEST(Paths, WindowsComponentsFoldOnlyTheDriveLetter) {
    const SamePathCase cases[] = {
        {"C:\\Docs\\a.pdf", "c:/Docs//a.pdf", true},
        {"C:\\Docs\\a.pdf", "C:\\Docs\\.\\a.pdf", true},
        {"C:\\Docs\\a.pdf", "C:\\docs\\a.pdf", false},
        {"c:\\Docs\\A.pdf", "C:/Docs/A.pdf", true},
        {"C:\\Docs\\a.pdf", "D:\\Docs\\a.pdf", false},
        {"C:Docs\\a.pdf", "C:\\Docs\\a.pdf", false},  // drive-relative is not rooted
        {"\\\\server\\share\\a.pdf", "\\\\server\\share/a.pdf", true},
        {"\\\\server\\share\\a.pdf", "\\\\SERVER\\share\\a.pdf", false},
        {"\\\\?\\C:\\Docs\\a.pdf", "\\\\?\\c:\\Docs\\a.pdf", true},
        {"\\\\?\\C:\\Docs\\a.pdf", "\\\\?\\C:\\Docs/a.pdf", false},  // "/" is a name character there
        {"\\\\?\\C:\\Docs\\a.pdf", "C:\\Docs\\a.pdf", false},
        {"\\\\.\\COM1", "\\\\.\\COM1\\", true},
        {"Docs\\a.pdf", "Docs/a.pdf", true},
        {".\\a.pdf", "a.pdf", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(util::same_path(c.a, c.b, util::PathStyle::Windows), c.same) << c.a << " vs " << c.b;
    // After a "\\?\" prefix "." is an ordinary name and stays in the list, while the plain drive
    // path above drops it. Server and share belong to the prefix, not to the names.
    EXPECT_EQ(util::path_components("\\\\?\\UNC\\srv\\sh\\x\\.\\y", util::PathStyle::Windows),
              (util::PathComponents{"\\\\?\\UNC\\srv\\sh", true, {"x", ".", "y"}}));
    EXPECT_EQ(util::path_components("\\\\srv\\sh", util::PathStyle::Windows),
              (util::PathComponents{"\\\\srv\\sh", true, {}}));
}

// Without a style argument same_path follows the system's own rules.
TEST(Paths, NativeStyleIsTheSystems) {
#ifdef _WIN32
    EXPECT_EQ(util::native_path_style(), util::PathStyle::Windows);
    EXPECT_TRUE(util::same_path("c:\\a.pdf", "C:/a.pdf"));
#else
    EXPECT_EQ(util::native_path_style(), util::PathStyle::Posix);
    EXPECT_FALSE(util::same_path("/d/a.pdf", "/d\\a.pdf"));
    EXPECT_TRUE(util::same_path("/d//a.pdf", "/d/a.pdf"));
#endif
}

// Names that must fit a limit lose characters of their stem, never a part of
// a character, and keep their extension while one character of the stem fits.
TEST(Paths, ShortenedNamesKeepTheirExtension) {
    const std::string long_stem(251, 'a');
    const std::string e_acute = "\xC3\xA9";  // two bytes, one UTF-16 unit
    struct Case {
        std::string name;
        std::size_t units;
        std::string want;
    } cases[] = {
        {"report.pdf", 10, "report.pdf"},
        {"report.pdf", 8, "repo.pdf"},
        {long_stem + ".pdf", 233, std::string(229, 'a') + ".pdf"},
        {"report.pdf", 4, "repo"},  // no room for the stem beside ".pdf"
        {"noextension", 5, "noext"},
        {"", 3, ""},
    };
    // With 8 units, ".pdf" takes 4 and the stem keeps "repo". With 4 units no stem character would
    // fit beside the extension, so the name is cut as plain text.
    for (const auto& c : cases) EXPECT_EQ(util::shorten_name(c.name, c.units), c.want) << c.name << " " << c.units;

    const std::string accented = e_acute + e_acute + e_acute + ".pdf";
    // One unit below the full length must cost a whole character. Counted in bytes the name is 10
    // long, so 9 leave 5 for the stem: two letters of 2 bytes, with the odd byte unused. Counted
    // in UTF-16 units it is 7, and 6 hold exactly two letters and ".pdf".
    const std::string cut = util::shorten_name(accented, platform::name_length(accented) - 1);
    EXPECT_EQ(cut, e_acute + e_acute + ".pdf") << "a character is kept whole or dropped";
    EXPECT_EQ(util::cut_to_units(e_acute + "x", 0), "");
}

TEST(Paths, RoomForANameCountsTheFolder) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string folder = util::to_utf8(dir);
    const platform::NameLimits limits = platform::name_limits(folder);
    const std::size_t room = util::room_for_name(folder);
    EXPECT_LE(room, limits.name);
    // The 1 is the separator between folder and name.
    EXPECT_LE(room + platform::name_length(folder) + 1, limits.path);
    // The lengths are unsigned, so a folder longer than the limit must give 0 and not wrap to a
    // huge room.
    EXPECT_EQ(util::room_for_name(folder + std::string(limits.path, 'x')), 0u) << "a folder beyond the limit";
}

// A cut name that must stay apart from others cut alike carries a mark of
// the whole name: the same for the same name, another for another, and the
// result fits exactly where the mark leaves room for the stem.
TEST(Paths, NamesCutApartCarryAMarkOfTheWholeName) {
    const std::string shared(240, 'a');
    // A plain cut would turn both names into the same 229 letters and ".pdf", since they differ
    // only at the 241st character.
    const std::string first = util::shorten_name_apart(shared + "1.pdf", 233);
    const std::string second = util::shorten_name_apart(shared + "2.pdf", 233);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, util::shorten_name_apart(shared + "1.pdf", 233));
    for (const std::string& cut : {first, second}) {
        EXPECT_EQ(platform::name_length(cut), 233u);
        // The 233 units are 220 letters, "~", 8 for the mark and 4 for ".pdf".
        EXPECT_TRUE(cut.starts_with(std::string(220, 'a') + "~") && cut.ends_with(".pdf")) << cut;
    }
    struct Case {
        std::string name;
        std::size_t units;
        std::string want;
    } cases[] = {
        {"report.pdf", 10, "report.pdf"},          // fits: as it is
        {"report.pdf", 8, "repo.pdf"},             // no room for the mark: only cut
        {"noextension", 5, "noext"},
        {"report.pdf", 4, "repo"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::shorten_name_apart(c.name, c.units), c.want) << c.name << " " << c.units;
    // A stem that fits comes back unmarked, whatever whole name is passed.
    EXPECT_EQ(util::cut_stem_apart("report", 6, "x"), "report");
    const std::string marked = util::cut_stem_apart("a-rather-long-stem", 12, "a-rather-long-stem.pdf");
    EXPECT_EQ(marked.size(), 12u);
    // Of 12 units, "~" and the mark take 9, which leaves 3 for the stem.
    EXPECT_TRUE(marked.starts_with("a-r~")) << marked;
    // The stem and limit are equal here, so only the whole name in the third argument can make the
    // marks differ.
    EXPECT_NE(marked, util::cut_stem_apart("a-rather-long-stem", 12, "a-rather-long-stem.PDF"));
}
