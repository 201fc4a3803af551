/*
 * Designs equaliser sections: a shared helper sets the kind and w0 = 2 pi f / fs with its cosine
 * and sine, and each factory then adds the alpha for its kind. All trigonometry runs in double and
 * is stored as float.
 */
#include "dsp/CascadeSection.h"

#include <cmath>

namespace tsr
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

CascadeSection base (CascadeSection::Kind kind, double f, double fs)
{
    CascadeSection s;
    s.kind = kind;
    const double w0 = 2.0 * kPi * f / fs;
    s.w0 = (float) w0;
    s.cosW0 = (float) std::cos (w0);
    s.sinW0 = (float) std::sin (w0);
    return s;
}
} // namespace

CascadeSection CascadeSection::peakingQ (double f, double q, double fs)
{
    CascadeSection s = base (Kind::peaking, f, fs);
    // For f = 1000, fs = 48000 and q = 1: w0 is about 0.1309, its sine about 0.1305, and alpha
    // about 0.0653.
    s.alpha = (float) (std::sin (2.0 * kPi * f / fs) / (2.0 * q));
    return s;
}

CascadeSection CascadeSection::peakingOctaves (double f, double octaves, double fs)
{
    CascadeSection s = base (Kind::peaking, f, fs);
    const double w0 = 2.0 * kPi * f / fs;
    s.alpha = (float) (std::sin (w0) * std::sinh (std::log (2.0) / 2.0 * octaves * w0 / std::sin (w0)));
    return s;
}

CascadeSection CascadeSection::shelf (Kind kind, double f, double fs)
{
    CascadeSection s = base (kind, f, fs);
    s.alpha = (float) (std::sin (2.0 * kPi * f / fs) / 2.0 * std::sqrt (2.0));
    return s;
}
} // namespace tsr
