#include "analysis/InferencePipeline.h"
#include "support/BlobFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using tsr::InferencePipeline;
using tsr::InferenceResult;

std::unique_ptr<InferencePipeline> makePipeline (const void* blob, std::size_t size)
{
    auto p = std::make_unique<InferencePipeline>();
    p->resetForPlay();
    p->registerBlob (blob, size);
    return p;
}

void pushNoiseHop (InferencePipeline& p, std::mt19937& rng, float amplitude = 0.1f)
{
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    for (int i = 0; i < 480; ++i)
        p.pushSample (d (rng));
}

TEST (InferencePipeline, PushSignalsExactlyEveryHop)
{
    auto p = makePipeline (nullptr, 0);
    for (int call = 1; call <= 480 * 3; ++call)
        ASSERT_EQ (p->pushSample (0.0f), call % 480 == 0) << "call " << call;
    p->resetForPlay();
    for (int call = 1; call < 480; ++call)
        ASSERT_FALSE (p->pushSample (0.0f));
    EXPECT_TRUE (p->pushSample (0.0f));
}

TEST (InferencePipeline, InitialRecordBeforeAnyHop)
{
    auto p = makePipeline (nullptr, 0);
    InferenceResult r;
    std::memset (&r, 0xff, sizeof r);
    p->readLatestResult (r);
    for (int b = 0; b < 32; ++b)
        EXPECT_EQ (r.bandGains[b], 1.0f);
    for (int w = 32; w < 1025; ++w)
        ASSERT_EQ (r.words()[w], 0.0f);
    EXPECT_FLOAT_EQ (r.voiceProb, 0.3f);
    EXPECT_FLOAT_EQ (r.startupBlend, 0.5f);
    EXPECT_EQ (r.dfValid, 0);
    EXPECT_EQ (r.sequence, 0);
}

TEST (InferencePipeline, NullBlobRunsPassthroughWithLiveRecords)
{
    auto p = makePipeline (nullptr, 0);
    std::mt19937 rng (1);
    EXPECT_EQ (p->lazyLoadIfDue(), InferencePipeline::LoadOutcome::notDue); // nothing waiting yet
    for (int h = 1; h <= 4; ++h)
    {
        pushNoiseHop (*p, rng);
        if (h == 1)
            EXPECT_EQ (p->lazyLoadIfDue(), InferencePipeline::LoadOutcome::passthrough);
        else
            EXPECT_EQ (p->lazyLoadIfDue(), InferencePipeline::LoadOutcome::notDue);
        ASSERT_TRUE (p->serviceOneHop());
        EXPECT_FALSE (p->serviceOneHop());

        InferenceResult r;
        p->readLatestResult (r);
        EXPECT_EQ (r.sequence, h);
        EXPECT_EQ (r.dfValid, 0);
        EXPECT_FLOAT_EQ (r.voiceProb, 0.3f);
        EXPECT_GT (r.peak, 0.0f);
        float energy = 0.0f;
        for (int k = 0; k < 481; ++k)
            energy += r.power[k];
        EXPECT_GT (energy, 0.0f);
        // Unity band gains: the processed power equals the reference power.
        for (int k = 0; k < 256; ++k)
        {
            ASSERT_EQ (r.words()[769 + k], r.words()[32 + k]);
            ASSERT_EQ (r.words()[513 + k], r.words()[769 + k]);
        }
    }
}

TEST (InferencePipeline, LoadsLazilyAndAgainAfterEveryRegistration)
{
    const auto blob = tsr::writeBlob (tsr::test::architectureBlob());
    auto p = makePipeline (blob.data(), blob.size());
    std::mt19937 rng (2);
    pushNoiseHop (*p, rng);
    EXPECT_EQ (p->lazyLoadIfDue(), InferencePipeline::LoadOutcome::loaded);
    ASSERT_TRUE (p->serviceOneHop());

    InferenceResult r;
    p->readLatestResult (r);
    EXPECT_EQ (r.dfValid, 1);
    EXPECT_EQ (r.startupBlend, 0.0f);
    EXPECT_EQ (r.sequence, 1);
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ (r.words()[769 + k], r.words()[32 + k]);

    // A second preparation registers the blob again: it is parsed again at the first hop.
    p->resetForPlay();
    p->registerBlob (blob.data(), blob.size());
    EXPECT_FALSE (p->wasLoadAttempted());
    pushNoiseHop (*p, rng);
    EXPECT_EQ (p->lazyLoadIfDue(), InferencePipeline::LoadOutcome::loaded);

    // A damaged blob leaves the engine unloaded with the reason kept.
    auto damaged = blob;
    damaged[0] = 'X';
    p->resetForPlay();
    p->registerBlob (damaged.data(), damaged.size());
    pushNoiseHop (*p, rng);
    EXPECT_EQ (p->lazyLoadIfDue(), InferencePipeline::LoadOutcome::passthrough);
    EXPECT_EQ (p->analyzer.engine.lastError.rfind ("falsches Magic:", 0), 0u) << p->analyzer.engine.lastError;
}

// One round of the worker after a wake: the load check before every hop.
void workerRound (InferencePipeline& p)
{
    do
        p.lazyLoadIfDue();
    while (p.serviceOneHop());
}

// The load check and the hop service are separate steps, and the audio thread can
// complete the first hop between them. Wherever the check falls, every record must
// be the one a pipeline gets when it loads at the first complete hop: an offline
// render may not depend on that timing.
TEST (InferencePipeline, RecordsDoNotDependOnWhereTheLoadCheckFallsInTheFirstHop)
{
    const auto blob = tsr::writeBlob (tsr::test::architectureBlob());
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> d (-0.2f, 0.2f);
    std::vector<float> input (3 * 480);
    for (auto& x : input)
        x = d (rng);

    // Samples of the first hop pushed before the check; the rest arrive between
    // the check and the service.
    for (int beforeCheck : { 0, 1, 240, 479 })
    {
        SCOPED_TRACE ("samples before the load check: " + std::to_string (beforeCheck));
        auto reference = makePipeline (blob.data(), blob.size());
        auto p = makePipeline (blob.data(), blob.size());

        for (int h = 0; h < 3; ++h)
        {
            const float* hopIn = input.data() + h * 480;
            for (int i = 0; i < 480; ++i)
                reference->pushSample (hopIn[i]);
            workerRound (*reference);

            if (h == 0)
            {
                for (int i = 0; i < beforeCheck; ++i)
                    p->pushSample (hopIn[i]);
                EXPECT_EQ (p->lazyLoadIfDue(), InferencePipeline::LoadOutcome::notDue);
                for (int i = beforeCheck; i < 480; ++i)
                    p->pushSample (hopIn[i]);
                while (p->serviceOneHop()) // the rest of the interrupted round
                {
                }
            }
            else
                for (int i = 0; i < 480; ++i)
                    p->pushSample (hopIn[i]);
            workerRound (*p); // the next wake

            InferenceResult expected, actual;
            reference->readLatestResult (expected);
            p->readLatestResult (actual);
            ASSERT_EQ (actual.sequence, h + 1);
            EXPECT_EQ (actual.dfValid, 1) << "hop " << h;
            EXPECT_EQ (std::memcmp (&expected, &actual, sizeof expected), 0) << "hop " << h;
        }
    }
}

TEST (InferencePipeline, WorkerFifteenHopsBehindDropsWholeHops)
{
    auto p = makePipeline (nullptr, 0);
    // 20 hops arrive while the worker sleeps: 15 fit, 5 are dropped whole.
    for (int h = 0; h < 20; ++h)
        for (int i = 0; i < 480; ++i)
            p->pushSample ((float) h);
    EXPECT_EQ (p->unread(), 15 * 480);
    EXPECT_EQ (p->droppedHops(), 5u);

    // What the worker takes is intact: hop h holds the value h, for h = 0..14.
    p->lazyLoadIfDue();
    int hops = 0;
    while (p->serviceOneHop())
    {
        for (float x : p->analyzer.prev)
            ASSERT_EQ (x, (float) hops);
        ++hops;
    }
    EXPECT_EQ (hops, 15);
    // With room again, the next hop is kept.
    for (int i = 0; i < 480; ++i)
        p->pushSample (99.0f);
    EXPECT_EQ (p->unread(), 480);
}

// Producer and consumer on two threads, as in the plug-in; run under
// ThreadSanitizer this checks the ring and the result hand-over for races.
TEST (InferencePipeline, ConcurrentProducerAndConsumerSeeConsistentRecords)
{
    const auto blob = tsr::writeBlob (tsr::test::architectureBlob());
    auto p = makePipeline (blob.data(), blob.size());
    std::atomic<bool> done { false };
    std::thread worker (
        [&]
        {
            while (! done.load())
            {
                p->lazyLoadIfDue();
                if (! p->serviceOneHop())
                    std::this_thread::yield();
            }
            while (p->serviceOneHop())
            {
            }
        });

    std::mt19937 rng (4);
    std::uniform_real_distribution<float> d (-0.2f, 0.2f);
    InferenceResult r;
    int lastSequence = 0;
    for (int h = 0; h < 60; ++h)
    {
        for (int i = 0; i < 480; ++i)
            p->pushSample (d (rng));
        p->readLatestResult (r);
        ASSERT_GE (r.sequence, lastSequence);
        lastSequence = r.sequence;
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ (r.words()[769 + k], r.words()[32 + k]);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    done = true;
    worker.join();
    p->readLatestResult (r);
    EXPECT_EQ (r.sequence + (int) p->droppedHops(), 60);
}
} // namespace
