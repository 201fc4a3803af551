#pragma once

#include "analysis/Framing.h"

#include <cmath>

namespace tsr
{
// The 960-sample power-complementary analysis window:
// w[i] = sin(pi/2 * sin^2(pi * (i + 0.5) / 960)), computed in single precision.
struct AnalysisWindow
{
    static constexpr int size = framing::fftSize;
    float w[size];

    AnalysisWindow()
    {
        const float pi = 3.14159265358979f;
        for (int i = 0; i < size; ++i)
        {
            const float s = std::sin (pi * ((float) i + 0.5f) / (float) size);
            w[i] = std::sin (0.5f * pi * s * s);
        }
    }
};
} // namespace tsr
