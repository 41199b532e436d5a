// Binding the engine library: what fails and how it is told. Binding is
// once per process, so the successful bind comes last.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/engine/pdfium_api.h"
#include "core/engine/pdfium_service.h"
#include "test_support.h"

using namespace engine;
using namespace engine_test;

namespace {

std::string empty_dir() {
    const auto dir = std::filesystem::temp_directory_path() / "tarvok-engine-binding-empty";
    std::filesystem::create_directories(dir);
    return dir.string();
}

}  // namespace

TEST(Binding, AMissingLibraryIsNamedInTheError) {
    auto loaded = pdfium::load_bindings(empty_dir() + "/libpdfium.so");
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().find("libpdfium.so"), std::string::npos) << loaded.error();
}

TEST(Binding, AMissingExportIsNamedInTheError) {
    auto loaded = pdfium::load_bindings(std::string(TARVOK_STUB_DIR) + "/libpdfium.so");
    ASSERT_FALSE(loaded);
    // The stub has the first two exports of the table and lacks the third.
    EXPECT_NE(loaded.error().find("FPDF_LoadCustomDocument"), std::string::npos) << loaded.error();
}

TEST(Binding, NoUsableLibraryFailsTheStartWithTheSecondAttemptsText) {
    ManualExecutor executor;
    RenderThreadOptions options;
    options.library_dir = TARVOK_STUB_DIR;  // lacks exports; nothing on the search path
    auto started = PdfiumService::start(executor.poster(), std::move(options));
    ASSERT_TRUE(started.error);
    EXPECT_EQ(started.error->kind, EngineStartError::Binding);
    EXPECT_EQ(started.error->detail.rfind("libpdfium.so:", 0), 0u) << started.error->detail;  // the bare name's attempt
    EXPECT_FALSE(pdfium::bindings_installed());

    // The service still works as a registry whose requests go nowhere.
    auto a = started.service->new_model<RecordingModel>();
    auto b = started.service->new_model<RecordingModel>();
    EXPECT_EQ(a->id, 0u);
    EXPECT_EQ(b->id, 1u);
    EXPECT_FALSE(a->send(EngineRequest::Open{.path = "x.pdf", .document = a->id}));
    executor.run_for(50ms);
    EXPECT_TRUE(a->replies.empty());
}

TEST(Binding, FromTheExecutablesFolderThenReused) {
    ASSERT_TRUE(pdfium::bind(TARVOK_BIN_DIR));
    EXPECT_TRUE(pdfium::bindings_installed());
    // Installed bindings stay; a second bind does not load again.
    EXPECT_TRUE(pdfium::bind(empty_dir()));
    auto again = pdfium::load_bindings(std::string(TARVOK_BIN_DIR) + "/libpdfium.so");
    ASSERT_TRUE(again);
    EXPECT_FALSE(pdfium::install_bindings(std::move(*again)));
}
