#include <gtest/gtest.h>

#ifndef _WIN32
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/child_process.h"

namespace {

// A reader maps exactly what was written, whatever was reserved ahead:
// nothing, less than the writes or far more.
TEST(SealedMemory, HoldsExactlyWhatWasWrittenWhateverWasReserved) {
    struct Case {
        std::uint64_t reserved;
        std::size_t pieces;
    };
    const Case cases[] = {{0, 3}, {100'000, 5}, {8 << 20, 2}, {8 << 20, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reserved " << c.reserved << ", pieces " << c.pieces);
        auto memory = platform::SealedMemory::create("tarvok-test");
        ASSERT_TRUE(memory);
        memory->reserve(c.reserved);
        std::vector<std::uint8_t> written;
        for (std::size_t i = 0; i < c.pieces; ++i) {
            std::vector<std::uint8_t> piece(40'000 + i * 7);
            for (std::size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<std::uint8_t>(k * 31 + i);
            ASSERT_TRUE(memory->write(piece));
            written.insert(written.end(), piece.begin(), piece.end());
        }
        ASSERT_TRUE(memory->seal());
        // Sealed: no more bytes go in.
        const std::uint8_t more[] = {1};
        EXPECT_FALSE(memory->write(more));
        const auto mapped = platform::MappedSealed::map(memory->fd());
        if (written.empty()) {
            EXPECT_FALSE(mapped);  // an empty file maps as nothing
            continue;
        }
        ASSERT_TRUE(mapped);
        const auto bytes = mapped->bytes();
        ASSERT_EQ(bytes.size(), written.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), written.begin()));
    }
}

}  // namespace
#endif
