#include "core/util/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path dir;
    fs::path old_cwd = fs::current_path();
    Folder() {
        dir = fs::temp_directory_path() / ("paths_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        fs::current_path(dir / "sub");
    }
    ~Folder() {
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }
};

TEST(Paths, AbsoluteIsLexicallyNormalAndSharedBySpellings) {
    Folder f;
    const std::string base = util::to_utf8(fs::current_path());
    const std::string expected = util::to_utf8(fs::current_path() / "x.pdf");
    for (const std::string& given : {std::string("x.pdf"), std::string("./x.pdf"), std::string("../sub/x.pdf"),
                                     base + "/./x.pdf", expected}) {
        SCOPED_TRACE(given);
        EXPECT_EQ(util::absolute_path(given), expected);
        EXPECT_TRUE(util::same_path(util::absolute_path(given), expected));
    }
    EXPECT_EQ(util::absolute_path(""), "");
}

#ifndef _WIN32
TEST(Paths, AbsoluteKeepsSymlinks) {
    Folder f;
    std::ofstream(f.dir / "real.pdf") << "x";
    fs::create_symlink(f.dir / "real.pdf", f.dir / "sub" / "link.pdf");
    EXPECT_EQ(util::absolute_path("link.pdf"), util::to_utf8(f.dir / "sub" / "link.pdf"));
}

TEST(Paths, OnlyRegularFilesAndLinksToThemAreFiles) {
    Folder f;
    std::ofstream(f.dir / "real.pdf") << "x";
    fs::create_symlink(f.dir / "real.pdf", f.dir / "link.pdf");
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
    EXPECT_EQ(util::file_name("/a/b/"), std::nullopt);
    EXPECT_EQ(util::file_name(""), std::nullopt);
}

TEST(Paths, PdfExtension) {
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
