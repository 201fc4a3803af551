#include "dsp/CpuFeatures.h"

namespace tsr
{
namespace
{
// Decided once at load time, so the audio thread never meets a guarded static.
struct Features
{
    bool avx2 = false;
    bool fma = false;

    Features()
    {
        __builtin_cpu_init();
        avx2 = __builtin_cpu_supports ("avx2") != 0;
        fma = __builtin_cpu_supports ("fma") != 0;
    }
};

const Features features;
} // namespace

bool cpuHasAvx2() noexcept { return features.avx2; }

bool cpuHasAvx2Fma() noexcept { return features.avx2 && features.fma; }
} // namespace tsr
