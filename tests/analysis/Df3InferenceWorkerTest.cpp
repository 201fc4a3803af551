/*
 * Tests how the DF3 inference worker hands results to the audio side. Samples are pushed one at a
 * time, and the 480th push of a hop returns true. waitForWorker then waits for a published record
 * and gives up after about half a second when no worker thread answers.
 */
#include "analysis/Df3InferenceWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using tsr::Df3InferenceWorker;
using tsr::InferenceResult;

TEST (Df3InferenceWorker, OfflineWaitGivesUpAfterHalfASecondWhenTheWorkerIsStopped)
{
    Df3InferenceWorker worker;
    EXPECT_EQ (worker.getThreadName(), "TSR DF3 Inference");
    worker.resetForPlay();
    worker.registerBlob (nullptr, 0);
    bool signalled = false;
    // Exactly 480 pushes make up one hop, so the last push must signal.
    for (int i = 0; i < 480; ++i)
        signalled = worker.pushSample (0.1f);
    ASSERT_TRUE (signalled);

    // No worker thread was started here, so nothing answers and the wait must run to its
    // half-second limit.
    const auto start = std::chrono::steady_clock::now();
    worker.waitForWorker();
    const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    EXPECT_GE (ms, 499.0);
    EXPECT_LT (ms, 2000.0);
}

TEST (Df3InferenceWorker, RunningWorkerPublishesOneRecordPerHopAndStops)
{
    Df3InferenceWorker worker;
    worker.stopWorker();
    worker.resetForPlay();
    worker.registerBlob (nullptr, 0);
    worker.startWorker();
    ASSERT_TRUE (worker.isThreadRunning());

    // As in an offline render: after the wait, the newest record is the hop just pushed.
    InferenceResult r;
    // Each hop is waited on right after its signal, so the sequence numbers count 1 to 10 with
    // none skipped.
    for (int h = 1; h <= 10; ++h)
    {
        for (int i = 0; i < 480; ++i)
            if (worker.pushSample (0.01f * (float) (i % 7)))
                worker.waitForWorker();
        worker.readLatestResult (r);
        ASSERT_EQ (r.sequence, h);
    }
    // With a null blob no network runs, and 0.3 is the voice probability the passthrough gives.
    EXPECT_FLOAT_EQ (r.voiceProb, 0.3f);

    worker.stopWorker();
    EXPECT_FALSE (worker.isThreadRunning());
    // The 32 bands cover bins 0 to 480, and index 32 lies past the last band and has size 0.
    EXPECT_EQ (worker.bandStart (31) + worker.bandSize (31), 481);
    EXPECT_EQ (worker.bandSize (32), 0);
    EXPECT_FLOAT_EQ (worker.bandUpperEdgesHz()[0], 100.0f);
}
} // namespace
