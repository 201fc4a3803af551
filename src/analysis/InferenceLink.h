#pragma once

#include "analysis/InferenceResult.h"
#include "analysis/ModelControls.h"

namespace tsr
{
// The inference worker as the audio path sees it. Every call comes from the audio
// thread and none may block, except waitForWorker, which only an offline render
// calls. The plug-in passes its worker thread; tests and tools pass an inline
// implementation that analyses each hop on the spot (InlineInference), or one that
// supplies gains of their own.
class InferenceLink
{
public:
    virtual ~InferenceLink() = default;

    // The network's conditioning inputs, set once per block.
    virtual void setControls (const ModelControls& controls) noexcept = 0;

    // One 48 kHz side-chain sample. True on every 480th sample since the last
    // reset: a hop is complete and the worker has been woken for it.
    virtual bool pushSample (float x) noexcept = 0;

    // Offline rendering only: returns once the hop just completed has been analysed
    // and published (or a bounded wait has run out), so that the next
    // readLatestResult belongs to it.
    virtual void waitForWorker() noexcept = 0;

    // Copies the newest published result; never waits.
    virtual void readLatestResult (InferenceResult& dst) const noexcept = 0;

    // True when every completed hop has been analysed and published, so that the
    // newest result belongs to the newest hop. Never waits. Links that analyse each
    // hop on the spot are always current.
    virtual bool isCurrent() const noexcept { return true; }
};
} // namespace tsr
