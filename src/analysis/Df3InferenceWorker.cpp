#include "analysis/Df3InferenceWorker.h"

#include "processor/Diagnostics.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tsr
{
Df3InferenceWorker::Df3InferenceWorker() :
    juce::Thread ("TSR DF3 Inference"), pipeline (std::make_unique<InferencePipeline>())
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
    // Waits for the hop to be published, not only taken from the ring: the audio
    // thread reads the newest record right after this, and an offline render must
    // not depend on how far the worker happened to get.
    // It sleeps until the worker has published a hop (with a short timeout, which
    // also covers a hop the worker refused while it was loading): spinning here would
    // cost an offline render a second core for as long as the network runs.
    while (! pipeline->caughtUp() && juce::Time::getMillisecondCounterHiRes() - start < offlineWaitMs)
    {
        wakeEvent.signal();
        publishedEvent.wait (2);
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
    // The network's recurrent state and the spectra decay towards zero in silence:
    // flush denormals for the whole life of the thread.
    juce::ScopedNoDenormals noDenormals;
    while (! threadShouldExit())
    {
        wakeEvent.wait (50);
        if (threadShouldExit())
            break;

        // The load check runs before every hop. A hop that completes right after a
        // check that found nothing waiting is refused by serviceOneHop and taken at
        // the next wake, after the load (offline, the waiting audio thread wakes the
        // worker at once).
        for (;;)
        {
            switch (pipeline->lazyLoadIfDue())
            {
                case InferencePipeline::LoadOutcome::loaded:
                    emitDiagnostic ("[TSR] Lazy-Init: TSN-Engine geladen (erster Frame)");
                    break;
                case InferencePipeline::LoadOutcome::passthrough:
                    emitDiagnostic ("[TSR] Lazy-Init: TSN-Blob fehlt/defekt -> Passthrough");
                    if constexpr (diagnosticsEnabled())
                        emitDiagnostic ("[TSR] Lazy-Init: "
                                        + juce::String (pipeline->analyzer.engine.lastError.empty()
                                                            ? std::string ("no weights embedded in this build")
                                                            : pipeline->analyzer.engine.lastError));
                    break;
                case InferencePipeline::LoadOutcome::notDue:
                    break;
            }
            if (! pipeline->serviceOneHop())
                break;
            publishedEvent.signal();
        }
    }
}
} // namespace tsr
