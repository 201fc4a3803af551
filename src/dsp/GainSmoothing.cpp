/*
 * Turns a time constant and sample rate into a one-pole coefficient; NaN or non-positive inputs
 * give 0.
 */
#include "dsp/GainSmoothing.h"

#include <cmath>

namespace tsr
{
float onePoleCoefficient (double seconds, double sampleRate)
{
    if (! (seconds > 0.0) || ! (sampleRate > 0.0))
        return 0.0f;
    return (float) std::exp (-1.0 / (seconds * sampleRate));
}
} // namespace tsr
