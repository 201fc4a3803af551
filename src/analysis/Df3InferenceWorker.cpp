#include "analysis/Df3InferenceWorker.h"

#include "processor/Diagnostics.h"

#include <thread>

namespace tsr
{
Df3InferenceWorker::Df3InferenceWorker()
    : juce::Thread ("TSR DF3 Inference"), pipeline (std::make_unique<InferencePipeline>())
{
}

Df3InferenceWorker::~Df3InferenceWorker() { stopWorker(); }

bool Df3InferenceWorker::pushSample (float x) noexcept
{
    if (! pipeline->pushSample (x))
        return false;
    wakeEvent.signal();
    return true;
}

void Df3InferenceWorker::waitForWorker() noexcept
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    while (pipeline->unread() >= InferencePipeline::hop
           && juce::Time::getMillisecondCounterHiRes() - start < offlineWaitMs)
    {
        wakeEvent.signal();
        std::this_thread::yield();
    }
}

void Df3InferenceWorker::stopWorker()
{
    signalThreadShouldExit();
    notify();
    wakeEvent.signal();
    stopThread (1000);
}

void Df3InferenceWorker::startWorker()
{
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::high);
}

void Df3InferenceWorker::run()
{
    while (! threadShouldExit())
    {
        wakeEvent.wait (50);
        if (threadShouldExit())
            break;

        switch (pipeline->lazyLoadIfDue())
        {
            case InferencePipeline::LoadOutcome::loaded:
                emitDiagnostic ("[TSR] Lazy-Init: TSN-Engine geladen (erster Frame)");
                break;
            case InferencePipeline::LoadOutcome::passthrough:
                emitDiagnostic ("[TSR] Lazy-Init: TSN-Blob fehlt/defekt -> Passthrough");
                break;
            case InferencePipeline::LoadOutcome::notDue:
                break;
        }

        while (pipeline->serviceOneHop())
        {
        }
    }
}
} // namespace tsr
