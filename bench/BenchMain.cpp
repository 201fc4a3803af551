#include <benchmark/benchmark.h>

// Each benchmark file registers its cases with BENCHMARK(); this is the shared main.
BENCHMARK_MAIN();
