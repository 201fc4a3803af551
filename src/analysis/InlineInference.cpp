#include "analysis/InlineInference.h"

#include "dsp/FlushDenormals.h"

namespace tsr
{
bool InlineInference::pushSample (float x) noexcept
{
    if (! pipeline->pushSample (x))
        return false;
    // The worker thread runs with denormals flushed; so does the inline analysis.
    const ScopedFlushDenormals flush;
    pipeline->lazyLoadIfDue();
    while (pipeline->serviceOneHop())
    {
    }
    return true;
}
} // namespace tsr
