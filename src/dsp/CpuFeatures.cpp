#include "dsp/CpuFeatures.h"

#include <cpuid.h>

namespace tsr
{
namespace
{
// Decided once at load time, so the audio thread never meets a guarded static.
struct Features
{
    bool avx2 = false;
    bool fma = false;
    bool f16c = false;
    bool avx512 = false;

    Features()
    {
        __builtin_cpu_init();
        avx2 = __builtin_cpu_supports ("avx2") != 0;
        fma = __builtin_cpu_supports ("fma") != 0;
        // Not every compiler's __builtin_cpu_supports knows "f16c": CPUID leaf 1, ECX bit 29.
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        f16c = __get_cpuid (1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 29)) != 0;
        avx512 = __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512bw")
                 && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512vl");
    }
};

const Features features;
} // namespace

bool cpuHasAvx2() noexcept { return features.avx2; }

bool cpuHasAvx2Fma() noexcept { return features.avx2 && features.fma; }

bool cpuHasF16c() noexcept { return features.f16c; }

bool cpuHasAvx512() noexcept { return features.avx512 && features.avx2 && features.fma && features.f16c; }
} // namespace tsr
