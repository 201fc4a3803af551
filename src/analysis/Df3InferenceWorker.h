#pragma once

#include "analysis/InferenceLink.h"
#include "analysis/InferencePipeline.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tsr
{
// The inference thread of one plug-in instance, "TSR DF3 Inference". The audio
// thread streams 48 kHz mono samples in and wakes it once per 480 samples; it
// analyses each complete hop and publishes a result record that the audio thread
// copies without waiting.
class Df3InferenceWorker : public juce::Thread, public InferenceLink
{
public:
    static constexpr double offlineWaitMs = 500.0;

    Df3InferenceWorker();
    ~Df3InferenceWorker() override;

    // ---- audio thread ----
    void setControls (const ModelControls& c) noexcept override { pipeline->setControls (c); }
    // True (and the worker woken) on every 480th sample.
    bool pushSample (float x) noexcept override;
    // Offline rendering only: lets the worker analyse and publish the hop just
    // pushed, for at most 500 ms.
    void waitForWorker() noexcept override;
    void readLatestResult (InferenceResult& dst) const noexcept override { pipeline->readLatestResult (dst); }
    bool isCurrent() const noexcept override { return pipeline->caughtUp(); }
    int bandStart (int i) const noexcept { return pipeline->bandStart (i); }
    int bandSize (int i) const noexcept { return pipeline->bandSize (i); }
    const float* bandUpperEdgesHz() const noexcept { return pipeline->bandUpperEdgesHz(); }
    const ErbBandLayout& bandLayout() const noexcept { return pipeline->bandLayout(); }

    // ---- lifecycle: message thread, worker stopped ----
    void stopWorker();
    void resetForPlay() { pipeline->resetForPlay(); }
    void registerBlob (const void* data, std::size_t size) noexcept { pipeline->registerBlob (data, size); }
    void startWorker();

    const InferencePipeline& getPipeline() const noexcept { return *pipeline; }

private:
    void run() override;

    std::unique_ptr<InferencePipeline> pipeline;
    juce::WaitableEvent wakeEvent;
    juce::WaitableEvent publishedEvent; // a hop's result was published (for waitForWorker)
};
} // namespace tsr
