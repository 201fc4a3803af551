#include "analysis/ErbBandLayout.h"

#include <gtest/gtest.h>

namespace tsr
{
TEST (ErbBandLayout, SizesStartsAndEdgesMatchTheNetworkLayout)
{
    const int expected[32] = { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 5, 5, 7,
                               7, 8, 10, 12, 13, 15, 18, 20, 24, 28, 31, 37, 42, 50, 56, 67 };
    const ErbBandLayout layout;
    int start = 0;
    for (int b = 0; b < 32; ++b)
    {
        EXPECT_EQ (layout.size[(size_t) b], expected[b]) << "band " << b;
        EXPECT_EQ (layout.start[(size_t) b], start) << "band " << b;
        start += expected[b];
        EXPECT_FLOAT_EQ (layout.upperHz[(size_t) b], (float) start * 50.0f) << "band " << b;
    }
    EXPECT_EQ (layout.start[32], 481);

    // A few edges quoted in Hz, as the audio path sees them.
    EXPECT_FLOAT_EQ (layout.upperHz[0], 100.0f);
    EXPECT_FLOAT_EQ (layout.upperHz[12], 1300.0f);
    EXPECT_FLOAT_EQ (layout.upperHz[13], 1550.0f);
    EXPECT_FLOAT_EQ (layout.upperHz[30], 20700.0f);
    EXPECT_FLOAT_EQ (layout.upperHz[31], 24050.0f);
}
} // namespace tsr
