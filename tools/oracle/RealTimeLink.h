#pragma once

#include "analysis/InferenceLink.h"

namespace tsr
{
// Plays the worker thread of a real-time session on top of a link that analyses
// each hop on the spot (InlineInference, OracleInference): a hop's result becomes
// visible to the audio path only at publish(), which the render calls after every
// host block, as a worker that needs less than a block's time publishes between
// two blocks. With boundaryOnly the path is told that the worker is never
// current, so each hop takes the newest visible result at the next hop boundary:
// the real-time timing before results were taken as soon as they were published.
class RealTimeLink final : public InferenceLink
{
public:
    RealTimeLink (InferenceLink& analyser, bool boundaryOnly) : inner (analyser), onlyAtBoundaries (boundaryOnly)
    {
        visible.setInitial();
        waiting.setInitial();
    }

    void setControls (const ModelControls& c) noexcept override { inner.setControls (c); }
    bool pushSample (float x) noexcept override
    {
        if (! inner.pushSample (x))
            return false;
        ++hops;
        inner.readLatestResult (waiting); // analysed, not yet published
        return true;
    }
    void waitForWorker() noexcept override {}
    void readLatestResult (InferenceResult& dst) const noexcept override { dst = visible; }
    bool isCurrent() const noexcept override { return ! onlyAtBoundaries && published == hops; }

    // Between two host blocks: everything analysed so far becomes visible.
    void publish() noexcept
    {
        visible = waiting;
        published = hops;
    }

private:
    InferenceLink& inner;
    const bool onlyAtBoundaries;
    InferenceResult visible, waiting;
    long hops = 0, published = 0;
};
} // namespace tsr
