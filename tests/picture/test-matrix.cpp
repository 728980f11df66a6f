#include "picture/matrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

// The counts lie line by line in one block of the width asked for, every one
// 0, rowTable[b] the start of line b, and the pair of the other width empty;
// the sizes the run counts its memory by are those of the block.
TEST(Matrix, LinesLieOneAfterAnotherInTheirWidth)
{
    for (const int32_t countBytes : {2, 4}) {
        for (const auto& [first, end] : {std::pair{0, -1}, std::pair{1, 3}, std::pair{2, 2}}) {
            Matrix m;
            ASSERT_EQ(createMatrix(m, 5, countBytes, first, end), 1);
            EXPECT_EQ(m.size, 5);
            EXPECT_EQ(m.countBytes, countBytes);
            const bool narrow = countBytes == 2;
            EXPECT_EQ(narrow ? m.block.get() : nullptr, nullptr);
            EXPECT_EQ(narrow ? nullptr : m.narrowBlock.get(), nullptr);
            EXPECT_EQ(matrixBlock(m), narrow ? static_cast<void*>(m.narrowBlock.get()) : m.block.get());
            for (int32_t b = 0; b < 5; ++b) {
                const size_t line = static_cast<size_t>(b);
                if (narrow) {
                    EXPECT_EQ(m.narrowRowTable[line], m.narrowBlock.get() + 5 * b);
                } else {
                    EXPECT_EQ(m.rowTable[line], m.block.get() + 5 * b);
                }
                for (int32_t a = 0; a < 5; ++a) {
                    EXPECT_EQ(narrow ? m.narrowRowTable[line][a] : m.rowTable[line][a], 0) << a << "," << b;
                }
            }
        }
        EXPECT_EQ(matrixBytes(5, countBytes), 25u * static_cast<uint64_t>(countBytes));
        EXPECT_EQ(matrixLineBytes(5, countBytes, 1, 3), 10u * static_cast<uint64_t>(countBytes));
        EXPECT_EQ(matrixLineBytes(26754, countBytes, 0, 26754), uint64_t{26754} * 26754 * static_cast<uint64_t>(countBytes));
    }
}

// A side of 0 is a matrix of no counts, which a run of size 0 still makes.
TEST(Matrix, SizeZeroHasNoCounts)
{
    Matrix m;
    ASSERT_EQ(createMatrix(m, 0, 4), 1);
    EXPECT_EQ(m.size, 0);
    EXPECT_EQ(matrixBytes(0, 4), 0u);
}

}  // namespace
