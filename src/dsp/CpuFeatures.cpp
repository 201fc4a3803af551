#include "dsp/CpuFeatures.h"

namespace tsr
{
bool cpuHasAvx2() noexcept
{
    static const bool has = __builtin_cpu_supports ("avx2") != 0;
    return has;
}

bool cpuHasAvx2Fma() noexcept
{
    static const bool has = cpuHasAvx2() && __builtin_cpu_supports ("fma") != 0;
    return has;
}
} // namespace tsr
