// Damaged files through the real library, each named after its fault: opening
// gives a clear error, or a document whose pages render, read and search
// without a crash or a hang (the test's time limit catches a hang).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "core/engine/engine_document.h"
#include "core/engine/page_content.h"
#include "core/engine/page_render.h"
#include "core/engine/pdfium_api.h"
#include "core/engine/text_search.h"
#include "damaged_pdfs.h"
#include "pdf_builder.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::optional<OpenErrorKind> error;
    int pages = 0;
    int pictures = 0;  // pages whose thumbnail and first tile were drawn
    std::size_t hits = 0;
};

class DamagedFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(pdfium::bind(TARVOK_BIN_DIR)); }

    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tarvok-damaged-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Open, draw, read and search the first pages, then close.
    Outcome run(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / (name + ".pdf")).string();
        EXPECT_TRUE(fixtures::write_bytes(path, bytes));
        Outcome out;
        auto opened = EngineDocument::open_file(path, std::nullopt);
        if (!opened) {
            out.error = opened.error();
            return out;
        }
        const EngineDocument& doc = **opened;
        out.pages = pdfium::FPDF_GetPageCount(doc.handle());
        (void)collect_page_sizes(doc);
        const SearchQuery query{.text = "page"};
        for (int page = 0; page < out.pages && page < 3; ++page) {
            const auto index = static_cast<std::uint64_t>(page);
            const auto thumbnail = render_thumbnail(doc, index, 0, 0);
            const auto tile = render_tile(doc, {.page = index}, 1.0f, 0, 0);
            if (thumbnail && tile && (*thumbnail)->width > 0 && (*tile)->height > 0) ++out.pictures;
            (void)extract_page_text(doc, index);
            out.hits += search_page(doc, index, query, nullptr).size();
        }
        return out;
    }

    fs::path dir_;
};

class DamagedFileTest : public DamagedFiles, public ::testing::WithParamInterface<fixtures::DamagedPdf> {};

TEST_P(DamagedFileTest, GivesAClearErrorOrAPicture) {
    const Outcome out = run(GetParam().name, GetParam().bytes);
    std::printf("%s: error %d, %d pages, %d pictures, %zu hits\n", GetParam().name.c_str(),
                out.error ? static_cast<int>(*out.error) : -1, out.pages, out.pictures, out.hits);
    if (out.error) {
        // The library's verdict on the bytes (a security handler it lacks is
        // Other); the file itself was readable.
        EXPECT_NE(*out.error, OpenErrorKind::File);
    } else {
        EXPECT_GE(out.pages, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedFileTest, ::testing::ValuesIn(fixtures::damaged_pdfs()),
                         [](const auto& info) { return info.param.name; });

// A failing row's message names its file rather than dumping its bytes.
TEST(DamagedFileRows, PrintAsTheirFault) {
    for (const auto& pdf : fixtures::damaged_pdfs()) {
        const std::string shown = ::testing::PrintToString(pdf);
        EXPECT_EQ(shown, pdf.name + " (" + std::to_string(pdf.bytes.size()) + " bytes)");
    }
}

// The same routine over the undamaged file finds its pictures and words, so
// the table above does reach the drawing and the search.
TEST_F(DamagedFiles, TheUndamagedFileDrawsAndSearches) {
    const Outcome out = run("good", fixtures::build_pdf(fixtures::text_pages(3, 10)));
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.pages, 3);
    EXPECT_EQ(out.pictures, 3);
    EXPECT_GT(out.hits, 0u);
}

}  // namespace
