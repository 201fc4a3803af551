// More instances than this machine can serve, in one process: 24 stereo instances in
// three link groups, each fed a minute of audio from its own thread at four times
// real time (several times what two cores can analyse). The audio threads must never
// allocate, every output must stay finite, the overloaded workers drop whole hops as
// designed, and an instance left running on its own catches up.

#include "PluginProcessor.h"
#include "processor/Parameters.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 512;

struct Feed
{
    long allocations = 0;
    bool finite = true;
    double worstBlockMs = 0.0;
};

// Processes `seconds` of noise bursts through p in real time divided by `speedUp`.
Feed feed (TamsorLiveProAudioProcessor& p, double seconds, double speedUp, unsigned seed)
{
    Feed f;
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto period = std::chrono::duration<double> (block / fs / speedUp);
    auto next = std::chrono::steady_clock::now();
    const int blocks = (int) (seconds * fs / block);
    for (int b = 0; b < blocks; ++b)
    {
        const float level = (b / 30) % 2 == 0 ? 1.0f : 0.1f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, level * noise (rng));

        const auto start = std::chrono::steady_clock::now();
        {
            tsr::test::AllocationCounter counter;
            p.processBlock (buffer, midi);
            f.allocations += counter.count();
        }
        const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        f.worstBlockMs = std::max (f.worstBlockMs, ms);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                f.finite = f.finite && std::isfinite (buffer.getSample (ch, i));
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
        std::this_thread::sleep_until (next);
    }
    return f;
}
} // namespace

TEST (ManyInstances, OverloadedWorkersDropHopsWhileTheAudioThreadsStayClean)
{
    constexpr int count = 24;
    std::vector<std::unique_ptr<TamsorLiveProAudioProcessor>> instances;
    for (int i = 0; i < count; ++i)
    {
        auto p = std::make_unique<TamsorLiveProAudioProcessor>();
        p->setCurrentProgram (i % 2 == 0 ? 4 : 10); // Lifesaver, ZERO and LOW latency
        p->linkGroups = 1 << (i % 3);
        p->setPlayConfigDetails (2, 2, fs, block);
        p->prepareToPlay (fs, block);
        instances.push_back (std::move (p));
    }

    std::vector<Feed> feeds (count);
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back ([&, i]
                                  { feeds[(size_t) i] = feed (*instances[(size_t) i], 60.0, 4.0, (unsigned) i); });
        // A user moves STRENGTH on linked instances while they play.
        for (int step = 0; step < 20; ++step)
        {
            tsr::setPlainValueAsGesture (
                instances[(size_t) (step % count)]->apvts, tsr::ParamId::strength, (float) (50 + step));
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        for (auto& t : threads)
            t.join();
    }

    std::uint32_t dropped = 0;
    double worst = 0.0;
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (feeds[(size_t) i].allocations, 0);
        EXPECT_TRUE (feeds[(size_t) i].finite);
        dropped += instances[(size_t) i]->getWorker().getPipeline().droppedHops();
        worst = std::max (worst, feeds[(size_t) i].worstBlockMs);
    }
    EXPECT_GT (dropped, 0u) << "the workers kept up: the load was not an overload";
    std::cout << "[ ManyInstances ] " << dropped << " hops dropped over " << count << " instances; slowest audio block "
              << worst << " ms" << std::endl;

    // Alone and in real time, an instance's worker catches up: no new drops, and
    // every hop pushed is analysed.
    for (int i = 1; i < count; ++i)
        instances[(size_t) i]->releaseResources();
    auto& alone = *instances[0];
    const auto before = alone.getWorker().getPipeline().droppedHops();
    const auto last = feed (alone, 2.0, 1.0, 99);
    EXPECT_EQ (last.allocations, 0);
    EXPECT_EQ (alone.getWorker().getPipeline().droppedHops(), before);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_TRUE (alone.getWorker().getPipeline().caughtUp());
    alone.releaseResources();
}
