// With an incomplete library beside the program, the system's search path
// supplies the engine (LD_LIBRARY_PATH is set for this test).
#include <gtest/gtest.h>

#include "core/engine/pdfium_api.h"

TEST(Binding, FallsBackToTheSearchPath) {
    auto bound = engine::pdfium::bind(TARVOK_STUB_DIR);
    ASSERT_TRUE(bound) << bound.error();
    int version = 0;
    EXPECT_FALSE(engine::pdfium::FPDF_GetFileVersion(nullptr, &version));
}
