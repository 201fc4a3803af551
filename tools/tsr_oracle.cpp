// tsr-oracle: runs the headless audio path (tsr::AudioPath) over a mono 48 kHz clip
// with gains from a chosen source, for the evaluation of what the path delivers.
//
//   tsr-oracle NOISY.f32 OUT.f32 [--clean REF.f32] [--gains oracle|oracle-bins|network|unity]
//              [--weights FILE] [--latency zero|low] [--cpu low|high] [--strength 0..100]
//              [--no-gate] [--lead N] [--no-onset-guard] [--voice oracle]
//              [--realtime BLOCK | --realtime-at-boundaries BLOCK]
//   tsr-oracle --bands
//
// Audio files are raw little-endian float32, mono, 48 kHz (the evaluation scripts
// convert). Gains:
//   oracle       ideal ratio mask of the clean reference per band (OracleInference)
//   oracle-bins  the same per analysis bin below 12.8 kHz (what CPU HIGH can follow)
//   network      the network with the weights in --weights, run inline
//   unity        no gains at all (the engines alone)
// --no-gate reports a loud hop peak to the gain computation so that its pause gate
// never closes (oracle or network gains): the path's cost without the gate. --lead N
// hands the path the oracle gains of the frame N hops ahead (oracle gains only):
// with N = 2 the gains arrive about as early as the path applies them late.
// --no-onset-guard leaves the hop's gains alone at word onsets (any gains).
// --voice oracle (network gains, needs --clean) keeps the network's gains but takes
// each hop's voice probability from the clean reference, as the oracle link computes
// it: what the pause gate and the voice protection would do with a perfect voice
// detector.
// --realtime BLOCK renders in blocks of BLOCK samples as a real-time session does:
// each hop's result is published only after the block in which its hop ended
// (RealTimeLink), instead of being waited for at the hop's boundary as an offline
// render does. --realtime-at-boundaries BLOCK does the same but takes results only
// at hop boundaries: the real-time timing of earlier builds.
// The output lines up with the input (LOW latency's delay is removed), and has the
// input's length. DEREVERB 0 and SMOOTH 1, as the parameters default to.
// --bands prints the 32 analysis bands as "first-bin count" lines.

#include "analysis/ErbBandLayout.h"
#include "analysis/InlineInference.h"
#include "dsp/AudioPath.h"
#include "oracle/OracleInference.h"
#include "oracle/RealTimeLink.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

[[noreturn]] void fail (const std::string& message)
{
    std::cerr << "tsr-oracle: " << message << std::endl;
    std::exit (1);
}

std::vector<char> readBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        fail ("cannot read " + path);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

std::vector<float> readFloats (const std::string& path)
{
    const auto bytes = readBytes (path);
    if (bytes.size() % sizeof (float) != 0)
        fail (path + ": not a whole number of float32 samples");
    std::vector<float> x (bytes.size() / sizeof (float));
    std::copy (bytes.begin(), bytes.end(), reinterpret_cast<char*> (x.data()));
    return x;
}

void writeFloats (const std::string& path, const std::vector<float>& x)
{
    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (x.data()), (std::streamsize) (x.size() * sizeof (float)));
    if (! out)
        fail ("cannot write " + path);
}

struct Options
{
    std::string noisy, out, clean, weights, gains = "oracle";
    bool lowLatency = false, highCpu = false, noGate = false, noOnsetGuard = false, oracleVoice = false;
    int lead = 0;
    int realtimeBlock = 0; // 0: offline
    bool atBoundaries = false;
    float strength = 100.0f;
};

Options parse (int argc, char** argv)
{
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto value = [&]() -> std::string
        {
            if (i + 1 >= argc)
                fail ("missing value after " + a);
            return argv[++i];
        };
        if (a == "--clean")
            o.clean = value();
        else if (a == "--gains")
            o.gains = value();
        else if (a == "--weights")
            o.weights = value();
        else if (a == "--latency")
        {
            const auto v = value();
            if (v != "zero" && v != "low")
                fail ("--latency is zero or low");
            o.lowLatency = v == "low";
        }
        else if (a == "--cpu")
        {
            const auto v = value();
            if (v != "low" && v != "high")
                fail ("--cpu is low or high");
            o.highCpu = v == "high";
        }
        else if (a == "--strength")
            o.strength = std::stof (value());
        else if (a == "--no-gate")
            o.noGate = true;
        else if (a == "--lead")
            o.lead = std::stoi (value());
        else if (a == "--no-onset-guard")
            o.noOnsetGuard = true;
        else if (a == "--voice")
        {
            if (value() != "oracle")
                fail ("--voice takes oracle");
            o.oracleVoice = true;
        }
        else if (a == "--realtime" || a == "--realtime-at-boundaries")
        {
            o.realtimeBlock = std::stoi (value());
            o.atBoundaries = a == "--realtime-at-boundaries";
            if (o.realtimeBlock < 1 || o.realtimeBlock > 8192)
                fail (a + " takes a block size of 1..8192 samples");
        }
        else if (! a.empty() && a[0] == '-')
            fail ("unknown option " + a);
        else
            positional.push_back (a);
    }
    if (positional.size() != 2)
        fail ("usage: tsr-oracle NOISY.f32 OUT.f32 [options] (see the head of tools/tsr_oracle.cpp)");
    o.noisy = positional[0];
    o.out = positional[1];
    const bool oracle = o.gains == "oracle" || o.gains == "oracle-bins";
    if (! oracle && o.gains != "network" && o.gains != "unity")
        fail ("--gains is oracle, oracle-bins, network or unity");
    if (oracle && o.clean.empty())
        fail ("oracle gains need --clean");
    if (o.gains == "network" && o.weights.empty())
        fail ("network gains need --weights");
    if (o.noGate && ! oracle && o.gains != "network")
        fail ("--no-gate goes with oracle or network gains");
    if (o.lead != 0 && ! oracle)
        fail ("--lead goes with oracle gains");
    if (o.oracleVoice && (o.gains != "network" || o.clean.empty()))
        fail ("--voice oracle goes with network gains and --clean");
    if (o.lead < 0 || o.lead > 8)
        fail ("--lead is 0..8 hops");
    return o;
}

// The network's results, with the voice probability of the clean reference and/or a
// loud hop peak (which keeps the pause gate open).
class OverrideLink final : public tsr::InferenceLink
{
public:
    OverrideLink (tsr::InferenceLink& networkLink, tsr::OracleInference* voiceLink, bool holdSpeechPeak) :
        network (networkLink), voice (voiceLink), holdPeak (holdSpeechPeak)
    {
    }
    void setControls (const tsr::ModelControls& c) noexcept override { network.setControls (c); }
    bool pushSample (float x) noexcept override
    {
        if (voice != nullptr)
            voice->pushSample (x);
        return network.pushSample (x);
    }
    void waitForWorker() noexcept override { network.waitForWorker(); }
    void readLatestResult (tsr::InferenceResult& dst) const noexcept override
    {
        network.readLatestResult (dst);
        if (voice != nullptr)
            dst.voiceProb = voice->latest().voiceProb;
        if (holdPeak)
            dst.peak = 1.0f;
    }
    bool isCurrent() const noexcept override { return network.isCurrent(); }

private:
    tsr::InferenceLink& network;
    tsr::OracleInference* voice;
    bool holdPeak;
};

std::vector<float> render (tsr::InferenceLink& analyser, const std::vector<float>& input, const Options& o)
{
    tsr::RealTimeLink realTime (analyser, o.atBoundaries);
    const bool rt = o.realtimeBlock > 0;
    tsr::InferenceLink& link = rt ? static_cast<tsr::InferenceLink&> (realTime) : analyser;
    const int block = rt ? o.realtimeBlock : kBlock;

    tsr::AudioPath path (link);
    path.prepare (kRate, block, 1, o.lowLatency);
    auto controls = tsr::AudioPath::Controls::fromParameters (
        o.strength, 1.0f, o.highCpu ? 1.0f : 0.0f, 0.0f, o.lowLatency ? 1.0f : 0.0f);
    controls.offline = ! rt;
    controls.onsetGuard = ! o.noOnsetGuard;
    const int latency = path.status().latencySamples;

    // The input, then as many zeros as the path is late; the first `latency` output
    // samples are dropped.
    std::vector<float> buffer (input);
    buffer.resize (input.size() + (size_t) latency, 0.0f);
    for (size_t start = 0; start < buffer.size(); start += (size_t) block)
    {
        float* channel = buffer.data() + start;
        const int n = (int) std::min<size_t> ((size_t) block, buffer.size() - start);
        path.process (&channel, 1, 1, n, controls);
        realTime.publish();
    }
    return { buffer.begin() + latency, buffer.begin() + latency + (std::ptrdiff_t) input.size() };
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 2 && std::string (argv[1]) == "--bands")
    {
        const tsr::ErbBandLayout layout;
        for (int b = 0; b < tsr::ErbBandLayout::numBands; ++b)
            std::printf ("%d %d\n", layout.start[(size_t) b], layout.size[(size_t) b]);
        return 0;
    }
    const Options o = parse (argc, argv);
    const auto noisy = readFloats (o.noisy);

    std::vector<float> out;
    if (o.gains == "network")
    {
        const auto blob = readBytes (o.weights);
        auto link = std::make_unique<tsr::InlineInference>();
        link->reset (blob.data(), blob.size());
        if (o.oracleVoice || o.noGate)
        {
            std::unique_ptr<tsr::OracleInference> voice;
            if (o.oracleVoice)
                voice = std::make_unique<tsr::OracleInference> (readFloats (o.clean), tsr::OracleInference::Options {});
            OverrideLink overridden (*link, voice.get(), o.noGate);
            out = render (overridden, noisy, o);
        }
        else
            out = render (*link, noisy, o);
        if (! link->getPipeline().isLoaded())
            fail ("the weights in " + o.weights + " did not load");
    }
    else if (o.gains == "unity")
    {
        tsr::InlineInference link; // no weights: the passthrough result, unity gains
        link.reset (nullptr, 0);
        out = render (link, noisy, o);
    }
    else
    {
        tsr::OracleInference::Options opts;
        opts.resolution =
            o.gains == "oracle-bins" ? tsr::OracleInference::Resolution::bin : tsr::OracleInference::Resolution::band;
        opts.holdSpeechPeak = o.noGate;
        opts.leadHops = o.lead;
        tsr::OracleInference link (readFloats (o.clean), opts, o.lead > 0 ? noisy : std::vector<float> {});
        out = render (link, noisy, o);
    }
    writeFloats (o.out, out);
    return 0;
}
