#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The allocation tests of the engines rely on this helper seeing every allocation.
TEST (AllocationCounter, SeesAllocationsOnlyWhileAlive)
{
    std::vector<int> before (10);
    tsr::test::AllocationCounter counter;
    EXPECT_EQ (counter.count(), 0);
    std::vector<int> v (100);
    auto p = std::make_unique<double[]> (3);
    struct alignas (64) Wide
    {
        float x[16];
    };
    auto w = std::make_unique<Wide>();
    EXPECT_EQ (counter.count(), 3);
}
