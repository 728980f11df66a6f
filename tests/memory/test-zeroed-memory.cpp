#include "memory/zeroed-memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Every size gets a block it can write in full, zero from the start and after
// being populated, and large blocks start on a huge-page boundary.
TEST(ZeroedMemory, BlocksAreZeroWritableAndAlignedForHugePages)
{
    constexpr size_t hugePage = size_t{2} << 20;
    for (const size_t bytes : {size_t{0}, size_t{1}, size_t{4097}, hugePage - 1, hugePage, 3 * hugePage + 5}) {
        unsigned char* block = static_cast<unsigned char*>(mapZeroedMemory(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        if (bytes >= hugePage) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % hugePage, 0u) << bytes;
        }
        populateZeroedRange(block, bytes, 0, bytes);
        size_t nonZero = 0;
        for (size_t i = 0; i < bytes; ++i) {
            nonZero += block[i] != 0;
        }
        EXPECT_EQ(nonZero, 0u) << bytes;
        if (bytes > 0) {
            std::memset(block, 0x5A, bytes);
            EXPECT_EQ(block[bytes - 1], 0x5A);
        }
        unmapZeroedMemory(block, bytes);
    }
}

}  // namespace
