#pragma once

#include "analysis/FrameAnalyzer.h"
#include "analysis/Framing.h"
#include "analysis/InferenceResult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tsr
{
// Everything between the audio thread and the network except the thread itself:
// the single-producer/single-consumer sample ring (16 hops), the lazy weight load,
// the per-hop analysis and the double-buffered result record. The audio thread
// calls the producer side, one worker thread the consumer side; the lifecycle
// calls come only while the worker is stopped.
class InferencePipeline
{
public:
    static constexpr int hop = framing::hop;
    static constexpr int ringSize = 7680;

    InferencePipeline();

    // ---- audio thread ----------------------------------------------------------
    void setControls (const ModelControls& c) noexcept { analyzer.engine.setControls (c); }

    // Adds one 48 kHz sample. True on every 480th call after a reset: the caller
    // then wakes the worker. A hop that would not fit into the ring (the worker is
    // 15 hops behind) is dropped whole, so the ring only ever holds whole,
    // contiguous hops; droppedHops() counts them.
    bool pushSample (float x) noexcept;

    // Samples written and not yet taken by the worker.
    int unread() const noexcept;

    // True when every hop written into the ring has been analysed and published
    // (not merely taken from the ring), so the newest record belongs to the newest hop.
    bool caughtUp() const noexcept { return published.load (std::memory_order_acquire) == pushedHops; }

    // Copies the newest published record. If the worker published again during
    // the copy, the copy is repeated once from the new slot.
    void readLatestResult (InferenceResult& dst) const noexcept;

    int bandStart (int i) const noexcept
    {
        return i >= 0 && i < ErbBandLayout::numBands ? analyzer.layout.start[(std::size_t) i] : 0;
    }
    int bandSize (int i) const noexcept
    {
        return i >= 0 && i < ErbBandLayout::numBands ? analyzer.layout.size[(std::size_t) i] : 0;
    }
    const float* bandUpperEdgesHz() const noexcept { return analyzer.layout.upperHz.data(); }
    const ErbBandLayout& bandLayout() const noexcept { return analyzer.layout; }

    std::uint32_t droppedHops() const noexcept { return dropped.load (std::memory_order_relaxed); }

    // ---- lifecycle (worker stopped) -------------------------------------------
    // Analyser reset, both result slots initial, ring empty, slot 0 current.
    void resetForPlay();
    // The weight blob to load at the next first hop (null: passthrough).
    void registerBlob (const void* data, std::size_t size) noexcept;

    // ---- worker thread ---------------------------------------------------------
    enum class LoadOutcome
    {
        notDue,
        loaded,
        passthrough
    };
    // Loads the weights once, at the first complete hop after registerBlob.
    LoadOutcome lazyLoadIfDue();
    // Takes one hop from the ring, analyses it and publishes its record. False
    // when less than a hop is waiting or lazyLoadIfDue has not yet made the load
    // attempt, so no hop is ever analysed ahead of the weights.
    bool serviceOneHop();

    bool isLoaded() const noexcept { return loaded; }
    bool wasLoadAttempted() const noexcept { return loadAttempted; }

    FrameAnalyzer analyzer;

private:
    void publish();

    float ring[ringSize] {};
    std::atomic<int> writeIndex { 0 };
    std::atomic<int> readIndex { 0 };
    int pushCount = 0;
    std::uint32_t pushedHops = 0;               // complete hops written (audio thread)
    std::atomic<std::uint32_t> published { 0 }; // hops analysed and published (worker)
    bool droppingHop = false;
    std::atomic<std::uint32_t> dropped { 0 };

    InferenceResult results[2];
    std::atomic<int> currentSlot { 0 };

    const void* blobData = nullptr;
    std::size_t blobSize = 0;
    bool loaded = false;
    bool loadAttempted = false;

    float hopSamples[hop] {};
};
} // namespace tsr
