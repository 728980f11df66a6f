#include "memory/allocation-failure.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>

namespace {

// More than any system gives: the allocation fails at once. Read at run
// time, so that no compiler refuses the array for its size.
volatile size_t tooMuch = size_t{1} << 62;

// A failed allocation gives the reserve back and fails as the kind of
// allocation says: new (std::nothrow) with nullptr, any other by throwing.
TEST(AllocationFailure, TheFirstFailureGivesTheReserveBack)
{
#if defined(JULIASET_SANITIZED)
    GTEST_SKIP() << "the sanitizers' own allocator stops the process at such a request";
#endif
    ASSERT_TRUE(keepRoomToReportAllocationFailures());
    EXPECT_TRUE(allocationFailureReserveHeld());
    const char* block = new (std::nothrow) char[tooMuch];
    EXPECT_EQ(block, nullptr);
    EXPECT_FALSE(allocationFailureReserveHeld());

    ASSERT_TRUE(keepRoomToReportAllocationFailures());
    std::string text;
    EXPECT_THROW(text.reserve(tooMuch - 1), std::bad_alloc);
    EXPECT_FALSE(allocationFailureReserveHeld());
    // The handler is gone with the reserve: later failures are ordinary ones.
    EXPECT_EQ(std::get_new_handler(), nullptr);
}

}  // namespace
