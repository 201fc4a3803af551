/*
 * Checks the fixed layout of 32 bands over 481 spectrum bins: band sizes, upper edges in Hz,
 * cumulative starts and the lookup from bin to band.
 */
#include "analysis/ErbBandLayout.h"

#include <gtest/gtest.h>

namespace
{
TEST (ErbBandLayout, SizesEdgesAndBinLookup)
{
    const tsr::ErbBandLayout layout;
    // The sizes sum to 481. The first 13 bands of 2 bins cover bins 0 to 25, so bin 26 is the
    // first bin of band 13.
    const int sizes[32] = { 2, 2, 2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  5,  5,  7,
                            7, 8, 10, 12, 13, 15, 18, 20, 24, 28, 31, 37, 42, 50, 56, 67 };
    // The edges step by 100 Hz up to 1300 Hz and then widen; each 2-bin band spans 100 Hz, and the
    // last edge is 481 × 50 = 24050 Hz.
    const float upper[32] = { 100,  200,  300,  400,  500,   600,   700,   800,   900,   1000, 1100,
                              1200, 1300, 1550, 1800, 2150,  2500,  2900,  3400,  4000,  4650, 5400,
                              6300, 7300, 8500, 9900, 11450, 13300, 15400, 17900, 20700, 24050 };
    for (int b = 0; b < 32; ++b)
    {
        EXPECT_EQ (layout.size[b], sizes[b]) << "band " << b;
        EXPECT_FLOAT_EQ (layout.upperHz[b], upper[b]) << "band " << b;
    }
    EXPECT_EQ (layout.start[0], 0);
    EXPECT_EQ (layout.start[32], 481);

    EXPECT_EQ (layout.bandOfBin (0), 0);
    EXPECT_EQ (layout.bandOfBin (26), 13);
    EXPECT_EQ (layout.bandOfBin (480), 31);
    // Bins outside 0..480, on either side, give -1.
    EXPECT_EQ (layout.bandOfBin (481), -1);
    EXPECT_EQ (layout.bandOfBin (-1), -1);
}
} // namespace
