#pragma once

#include "analysis/InferenceLink.h"
#include "analysis/InferencePipeline.h"

#include <cstddef>
#include <memory>

namespace tsr
{
// An InferenceLink without a thread: each completed hop is analysed inside the
// pushSample that completes it, exactly as an offline render with the worker thread
// would see it. Makes whole-path renders deterministic in tests, benchmarks and
// command-line tools.
class InlineInference final : public InferenceLink
{
public:
    InlineInference() : pipeline (std::make_unique<InferencePipeline>()) {}

    // The prepare-time steps of the worker: reset, then the weights to load at the
    // first hop (null or damaged: passthrough).
    void reset (const void* blob, std::size_t size)
    {
        pipeline->resetForPlay();
        pipeline->registerBlob (blob, size);
    }

    void setControls (const ModelControls& c) noexcept override { pipeline->setControls (c); }
    bool pushSample (float x) noexcept override;
    void waitForWorker() noexcept override {}
    void readLatestResult (InferenceResult& dst) const noexcept override { pipeline->readLatestResult (dst); }

    const InferencePipeline& getPipeline() const noexcept { return *pipeline; }

private:
    std::unique_ptr<InferencePipeline> pipeline;
};
} // namespace tsr
