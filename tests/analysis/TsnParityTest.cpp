// The frame analyser with the shipped weights against the PyTorch model they were trained
// in. tests/data/tsn1f_parity.tsnt is recorded by `python3 -m training.dump_parity` (`python3 -m training.export`
// writes it together with resources/tsn1f.tsnw): 0.8 s of raw audio, the controls, and what
// the PyTorch streaming model gives for it hop by hop. The analyser runs the same audio from
// a fresh state, so the level normaliser, window, FFT, running feature means, control glide,
// network, band mapping and deep filter are all compared.
#include "analysis/FrameAnalyzer.h"
#include "model/Kernels.h"
#include "model/TensorStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

constexpr float kTolerance = 1.0e-3f;
// The tables with 16-bit weights round every weight to 11 significant bits: on
// the recording they stay within about 3e-3 (the deep-filter gains of the low
// bins move most), which is why the network never runs them by default. This
// looser bound still catches a broken half-weight kernel.
constexpr float kHalfWeightTolerance = 1.0e-2f;
const char* const kWeightsPath = TSR_RESOURCES_DIR "/tsn1f.tsnw";
const char* const kFixturePath = TSR_TEST_DATA_DIR "/tsn1f_parity.tsnt";

bool readFile (const char* path, Bytes& out)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    out.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    return true;
}

std::uint32_t fnv1a (const Bytes& bytes)
{
    std::uint32_t h = 0x811C9DC5u;
    for (std::uint8_t b : bytes)
        h = (h ^ b) * 0x01000193u;
    return h;
}

// A 32-bit value stored as two floats: high 16 bits, low 16 bits.
std::uint32_t joined16 (const tsr::Tensor& t)
{
    return t.data.size() == 2 ? ((std::uint32_t) t.data[0] << 16) | (std::uint32_t) t.data[1] : 0u;
}

// The deep-filter gain the audio path applies to bin k (the GainShaper's rule).
float lowBinGain (float processed, float reference, float bandGain)
{
    return reference > 1e-12f ? std::min (1.0f, std::sqrt (processed / reference)) : std::min (1.0f, bandGain);
}

struct MaxError
{
    const char* name;
    float error = 0.0f;
    int hop = -1, index = -1;
    float expected = 0.0f, actual = 0.0f;

    void add (float want, float got, int n, int i)
    {
        const float e = std::abs (want - got);
        if (std::isnan (e) || e > error)
        {
            error = std::isnan (e) ? INFINITY : e;
            hop = n;
            index = i;
            expected = want;
            actual = got;
        }
    }

    std::string describe() const
    {
        char line[200];
        std::snprintf (line,
                       sizeof line,
                       "%-10s max |err| %.3g at hop %d index %d (PyTorch %.6g, engine %.6g)",
                       name,
                       (double) error,
                       hop,
                       index,
                       (double) expected,
                       (double) actual);
        return line;
    }
};

// Runs the recorded audio through a fresh analyser with the given kernel table and
// compares every hop with the PyTorch recording.
void expectParity (const Bytes& weights, const tsr::TensorStore& fixture, const tsr::KernelSet& kernels)
{
    const char* kernelName = kernels.name;
    const float tolerance = kernels.halfWeights ? kHalfWeightTolerance : kTolerance;
    const auto tensor = [&fixture] (const char* name) -> const std::vector<float>& { return fixture.find (name).data; };
    constexpr int hop = tsr::FrameAnalyzer::hop;
    constexpr int bands = tsr::ErbBandLayout::numBands;
    constexpr int dfBins = tsr::FrameAnalyzer::dfBins;
    constexpr int taps = tsr::DfRecords::taps;
    const auto& audio = tensor ("audio");
    const auto& start = tensor ("controls_start");
    const auto& controls = tensor ("controls");
    const int hops = (int) audio.size() / hop;
    ASSERT_GT (hops, 0);
    const auto& bandGains = tensor ("band_gains");
    const auto& gains = tensor ("gains");
    const auto& lowGains = tensor ("low_gains");
    const auto& voiceProb = tensor ("voice_prob");
    const auto& pSpeech = tensor ("p_speech");
    const auto& pFeedback = tensor ("p_feedback");
    const auto& comp = tensor ("comp");
    const auto& recordHops = tensor ("df_record_hops");
    const auto& records = tensor ("df_records");
    ASSERT_EQ (bandGains.size(), (std::size_t) hops * bands);
    ASSERT_EQ (lowGains.size(), (std::size_t) hops * dfBins);
    ASSERT_EQ (records.size(), recordHops.size() * dfBins * taps * 2);

    auto a = std::make_unique<tsr::FrameAnalyzer>();
    ASSERT_TRUE (a->loadBlob (weights.data(), weights.size())) << a->engine.lastError;
    a->engine.model.useKernels (kernels);
    const tsr::ModelOutputs& out = a->engine.model.outputs();
    const int nbErb = a->engine.model.arch().nbErb;
    ASSERT_EQ (gains.size(), (std::size_t) hops * nbErb);
    ASSERT_EQ (comp.size(), (std::size_t) hops * nbErb * 3);

    // As the worker starts it: engine reset with the controls it has, then the audio
    // thread's controls arrive and the engine glides towards them.
    a->engine.setControls ({ start[0], start[1], start[2], start[3] });
    a->engineActive = true;
    a->reset();
    a->engine.setControls ({ controls[0], controls[1], controls[2], controls[3] });

    MaxError eBand { "band_gains" }, eGains { "gains" }, eLow { "low_gains" }, eVoice { "voice_prob" },
        eSpeech { "p_speech" }, eFeedback { "p_feedback" }, eComp { "comp" }, eRecords { "df_records" };
    std::size_t nextRecord = 0;
    for (int n = 0; n < hops; ++n)
    {
        for (int i = 0; i < hop; ++i)
            a->append (audio[(std::size_t) (n * hop + i)]);
        a->processHop();
        a->clearFill();
        ASSERT_TRUE (a->dfValid) << "hop " << n;

        for (int j = 0; j < bands; ++j)
            eBand.add (bandGains[(std::size_t) (n * bands + j)], a->bandGains[j], n, j);
        for (int b = 0; b < nbErb; ++b)
        {
            const std::size_t at = (std::size_t) (n * nbErb + b);
            eGains.add (gains[at], out.gains[(std::size_t) b], n, b);
            eSpeech.add (pSpeech[at], out.pSpeech[(std::size_t) b], n, b);
            eFeedback.add (pFeedback[at], out.pFeedback[(std::size_t) b], n, b);
            for (int c = 0; c < 3; ++c)
                eComp.add (comp[3 * at + (std::size_t) c], out.comp[(std::size_t) (3 * b + c)], n, 3 * b + c);
        }
        eVoice.add (voiceProb[(std::size_t) n], a->voiceProb, n, 0);

        int band = 0;
        for (int k = 0; k < dfBins; ++k)
        {
            while (k >= a->layout.start[band + 1])
                ++band;
            const float reference = a->Xre[k] * a->Xre[k] + a->Xim[k] * a->Xim[k];
            const float processed = a->dfOutRe[k] * a->dfOutRe[k] + a->dfOutIm[k] * a->dfOutIm[k];
            eLow.add (
                lowGains[(std::size_t) (n * dfBins + k)], lowBinGain (processed, reference, a->bandGains[band]), n, k);
        }

        if (nextRecord < recordHops.size() && (int) recordHops[nextRecord] == n)
        {
            const float* want = records.data() + nextRecord * dfBins * taps * 2;
            for (int k = 0; k < dfBins; ++k)
                for (int t = 0; t < taps; ++t)
                {
                    const auto got = a->dfRecords.tap[k][t];
                    const float* w = want + 2 * (k * taps + t);
                    eRecords.add (w[0], got.real(), n, k * taps + t);
                    eRecords.add (w[1], got.imag(), n, k * taps + t);
                }
            ++nextRecord;
        }
    }
    EXPECT_EQ (nextRecord, recordHops.size()) << "df_record_hops lists hops beyond the recording";

    std::ostringstream summary;
    for (const MaxError* e : { &eBand, &eGains, &eLow, &eVoice, &eSpeech, &eFeedback, &eComp, &eRecords })
        summary << "\n  " << e->describe();
    std::printf ("parity, %s kernels, %d hops:%s\n", kernelName, hops, summary.str().c_str());
    for (const MaxError* e : { &eBand, &eGains, &eLow, &eVoice, &eSpeech, &eFeedback, &eComp, &eRecords })
        EXPECT_LT (e->error, tolerance) << e->name << " differs from the PyTorch model:" << summary.str();
}

TEST (TsnParity, AnalyserWithShippedWeightsMatchesThePyTorchModel)
{
    Bytes weights, fixtureBytes;
    if (! readFile (kWeightsPath, weights))
        GTEST_SKIP() << "resources/tsn1f.tsnw is not there yet: no shipped weights to compare";
    ASSERT_TRUE (readFile (kFixturePath, fixtureBytes))
        << kFixturePath << " is missing; run python3 -m training.export";

    tsr::TensorStore fixture;
    std::string error;
    ASSERT_TRUE (fixture.parseBlob (fixtureBytes.data(), fixtureBytes.size(), &error)) << error;
    ASSERT_EQ (fixture.magic, "TSNT");
    ASSERT_TRUE (joined16 (fixture.find ("weights_fnv1a")) == fnv1a (weights)
                 && joined16 (fixture.find ("weights_size")) == (std::uint32_t) weights.size())
        << "parity fixture was recorded with other weights; re-run python3 -m training.export "
           "(or python3 -m training.dump_parity --from-blob resources/tsn1f.tsnw)";

    // Every kernel table this CPU runs must compute the trained network (the
    // network runs the 32-bit weight tables; see kHalfWeightTolerance).
    for (const tsr::KernelSet* k : tsr::availableKernels())
    {
        SCOPED_TRACE (k->name);
        expectParity (weights, fixture, *k);
    }
}
} // namespace
