/*
 * Carries 48 kHz samples from the audio thread to the worker and results back. pushSample writes
 * samples into the ring. serviceOneHop takes whole hops out, analyses them and calls publish,
 * which fills the inactive one of two result slots and then flips currentSlot. Comparing the
 * producer's pushedHops with the worker's published counter tells whether the newest record is
 * current. lazyLoadIfDue must make its single load attempt before serviceOneHop will take any hop.
 */
#include "analysis/InferencePipeline.h"

#include <algorithm>

namespace tsr
{
InferencePipeline::InferencePipeline() = default;

bool InferencePipeline::pushSample (float x) noexcept
{
    if (pushCount == 0)
    {
        // The decision is made once, at a hop's first sample, so a hop is kept or dropped whole.
        // Example: 7200 unread samples (15 hops) exceed 7680 - 1 - 480 = 7199, so that hop is
        // dropped.
        droppingHop = unread() > ringSize - 1 - hop;
        if (droppingHop)
            dropped.fetch_add (1, std::memory_order_relaxed);
    }
    if (! droppingHop)
    {
        const int w = writeIndex.load (std::memory_order_relaxed);
        ring[w] = x;
        // The release store makes the sample visible before the worker can see the advanced index.
        writeIndex.store ((w + 1) % ringSize, std::memory_order_release);
    }
    if (++pushCount == hop)
    {
        pushCount = 0;
        // Only kept hops count, so caughtUp can become true again after drops.
        if (! droppingHop)
            ++pushedHops;
        return true;
    }
    return false;
}

int InferencePipeline::unread() const noexcept
{
    const int w = writeIndex.load (std::memory_order_acquire);
    const int r = readIndex.load (std::memory_order_acquire);
    // Adding ringSize keeps the difference positive after the write index wraps: w = 10 and r =
    // 7600 give 90.
    return (w - r + ringSize) % ringSize;
}

void InferencePipeline::readLatestResult (InferenceResult& dst) const noexcept
{
    int slot = currentSlot.load (std::memory_order_acquire);
    dst = results[slot];
    const int after = currentSlot.load (std::memory_order_acquire);
    // If the worker flipped slots during the copy, the copy is taken again from the new slot.
    if (after != slot)
        dst = results[after];
}

void InferencePipeline::resetForPlay()
{
    analyzer.reset();
    results[0].setInitial();
    results[1].setInitial();
    std::fill (std::begin (ring), std::end (ring), 0.0f);
    // The worker is stopped here, so plain stores do not race with it.
    writeIndex.store (0);
    readIndex.store (0);
    pushCount = 0;
    pushedHops = 0;
    published.store (0);
    droppingHop = false;
    dropped.store (0);
    currentSlot.store (0);
}

void InferencePipeline::registerBlob (const void* data, std::size_t size) noexcept
{
    blobData = data;
    blobSize = size;
    // A new blob re-arms the load for the next first hop.
    loaded = false;
    loadAttempted = false;
}

InferencePipeline::LoadOutcome InferencePipeline::lazyLoadIfDue()
{
    // The load waits until a whole hop is in the ring.
    if (loaded || loadAttempted || unread() < hop)
        return LoadOutcome::notDue;
    loadAttempted = true;
    // A null blob gives passthrough without parsing; a failed parse leaves its message in the
    // engine's lastError.
    loaded = blobData != nullptr && analyzer.loadBlob (blobData, blobSize);
    return loaded ? LoadOutcome::loaded : LoadOutcome::passthrough;
}

bool InferencePipeline::serviceOneHop()
{
    // A hop waits for the weight load it is due for: the worker's load check may
    // have found less than a hop waiting just before this hop completed, and
    // analysing it unloaded would make the render depend on that timing.
    if (! loadAttempted || unread() < hop)
        return false;

    // The hop leaves the ring before it is analysed.
    const int r = readIndex.load (std::memory_order_relaxed);
    for (int i = 0; i < hop; ++i)
        hopSamples[i] = ring[(r + i) % ringSize];
    // The index advances only after the copy, so the producer cannot overwrite samples still being
    // read.
    readIndex.store ((r + hop) % ringSize, std::memory_order_release);

    // The engine switches on once, at the first hop after a successful load, and starts that hop
    // from a clean state.
    if (! analyzer.engineActive && analyzer.engine.isLoaded())
    {
        analyzer.engineActive = true;
        analyzer.engine.reset();
    }

    // Since fill is 0 after reset and after each clearFill, the 480th append completes the hop, so
    // processHop runs once per call.
    for (float x : hopSamples)
        if (analyzer.append (x))
        {
            analyzer.processHop();
            analyzer.clearFill();
        }

    publish();
    return true;
}

void InferencePipeline::publish()
{
    const int current = currentSlot.load (std::memory_order_relaxed);
    // The worker writes the slot the reader is not currently pointed at.
    const int s = current ^ 1;
    auto& r = results[s];
    const auto& a = analyzer;

    std::copy (std::begin (a.bandGains), std::end (a.bandGains), r.bandGains);
    float* power = r.power;
    for (int k = 0; k < InferenceResult::kBins; ++k)
        power[k] = a.Xre[k] * a.Xre[k] + a.Xim[k] * a.Xim[k];

    float* processed = r.processedPower;
    float* reference = r.referencePower;
    int band = 0;
    for (int k = 0; k < InferenceResult::kDfBins; ++k)
    {
        // Band starts ascend, so the band index only moves forward as k grows.
        while (k >= a.layout.start[band + 1])
            ++band;
        reference[k] = power[k];
        if (a.dfValid)
            processed[k] = a.dfOutRe[k] * a.dfOutRe[k] + a.dfOutIm[k] * a.dfOutIm[k];
        else
            processed[k] = a.bandGains[band] * a.bandGains[band] * power[k];
    }

    r.voiceProb = a.voiceProb;
    r.startupBlend = a.startupBlend;
    r.dfValid = a.dfValid ? 1 : 0;
    r.silentOut = a.engine.lastSilentOut() ? 1 : 0;
    r.flagsReserved[0] = r.flagsReserved[1] = 0;
    r.peak = a.hopPeak;
    // After a reset both slots hold 0, so the first publish writes slot 1 with sequence 1.
    r.sequence = results[current].sequence + 1;

    // The slot flips only after the whole record is written, and published rises after the flip,
    // so caughtUp holds only once the new record can be read.
    currentSlot.store (s, std::memory_order_release);
    published.fetch_add (1, std::memory_order_release);
}
} // namespace tsr
