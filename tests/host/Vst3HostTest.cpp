// Loads the built VST3 bundle through JUCE's VST3 hosting, as a DAW would, and
// checks what the host sees: identity, parameters, bus layouts, latency, state
// and audio. Usage: tsr_vst3_host "<path>/Tamsor Zido 1.1.vst3"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace
{
juce::String bundlePath;

struct Vst3Host : ::testing::Test
{
    static std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundlePath);
        if (types.isEmpty())
            return nullptr;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    void SetUp() override
    {
        plugin = load();
        ASSERT_NE (plugin, nullptr) << "could not load " << bundlePath;
    }

    juce::AudioProcessorParameter* param (int index) { return plugin->getParameters()[index]; }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (Vst3Host, IdentityAsTheHostSeesIt)
{
    const auto desc = plugin->getPluginDescription();
    EXPECT_EQ (desc.name, "Tamsor Zido 1.1");
    EXPECT_EQ (desc.manufacturerName, "Tamsor");
    EXPECT_EQ (desc.version, "1.1.6");
    EXPECT_EQ (desc.category, "Fx|Restoration");
    EXPECT_FALSE (desc.isInstrument);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
}

TEST_F (Vst3Host, EightParametersInOrderWithDefaultsAndTexts)
{
    struct Expected
    {
        const char* name;
        const char* defaultText;
    };
    const Expected expected[] = { { "Strength", "0.0" },       { "Engine", "LOW CPU" },   { "Dereverb", "0 %" },
                                  { "Smooth", "1.0" },         { "Voice Mode", "SPEAK" }, { "Latency", "ZERO" },
                                  { "Dereverb Boost", "OFF" }, { "Balance", "MID" } };

    // The VST3 wrapper may add its own bypass parameter after ours.
    ASSERT_GE (plugin->getParameters().size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        auto* p = param (i);
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), expected[i].defaultText);
        EXPECT_TRUE (p->isAutomatable());
    }

    // Own text conversions, through the host's string interface.
    EXPECT_EQ (param (2)->getText (0.005f, 100), "1 %");
    EXPECT_EQ (param (2)->getText (0.004f, 100), "0 %");
    EXPECT_EQ (param (3)->getText (1.0f, 100), "4.0");
    EXPECT_EQ (param (7)->getText (0.0f, 100), "DNS");
    EXPECT_EQ (param (7)->getText (1.0f, 100), "DRV");
    EXPECT_NEAR (param (7)->getValueForText ("dns"), 0.0f, 1e-6f);
    EXPECT_NEAR (param (7)->getValueForText ("  drv "), 1.0f, 1e-6f);
    EXPECT_NEAR (param (3)->getValueForText ("1.0"), 0.5f, 1e-3f);
}

// Hosts show the window picture from the bundle in their plug-in browsers: one at
// scale 1 and one at scale 2, named after the audio component's class ID.
TEST_F (Vst3Host, BundleCarriesWindowSnapshots)
{
    const juce::File folder = juce::File (bundlePath).getChildFile ("Contents/Resources/Snapshots");
    const struct
    {
        const char* suffix;
        int width, height;
    } expected[] = { { "_snapshot.png", 860, 500 }, { "_snapshot_2.0x.png", 1720, 1000 } };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.suffix);
        const auto file = folder.getChildFile (juce::String ("ABCDEF019182FAEB4F72647854733131") + e.suffix);
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid()) << file.getFullPathName();
        EXPECT_EQ (image.getWidth(), e.width);
        EXPECT_EQ (image.getHeight(), e.height);
    }
}

TEST_F (Vst3Host, AcceptsMonoAndStereoOnly)
{
    auto layoutOf = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (
        plugin->checkBusesLayoutSupported (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (
        layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    EXPECT_FALSE (
        plugin->checkBusesLayoutSupported (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    EXPECT_FALSE (
        plugin->checkBusesLayoutSupported (layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono())));
}

TEST_F (Vst3Host, StateRoundTripRestoresParameters)
{
    param (0)->setValueNotifyingHost (0.375f); // strength 37.5
    param (7)->setValueNotifyingHost (0.0f);   // balance DNS
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto other = load();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (other->getParameters()[0]->getValue(), 0.375f, 1e-4f);
    EXPECT_EQ (other->getParameters()[7]->getText (other->getParameters()[7]->getValue(), 100), "DNS");
}

// After every program the host selects, the host's view of each parameter equals the
// plug-in's own value, and the latency it is told agrees with the latency parameter.
// The plug-in's own values are what a second instance shows after restoring the
// first one's state (a restore makes the host read every value back).
TEST_F (Vst3Host, ProgramChangesReachTheHostsParameterView)
{
    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    ASSERT_EQ (plugin->getNumPrograms(), 12);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int program : { 4, 10, 0, 1, 2, 3, 5, 6, 7, 8, 9, 11 })
    {
        SCOPED_TRACE (plugin->getProgramName (program).toStdString());
        plugin->setCurrentProgram (program);
        for (int block = 0; block < 20; ++block) // longer than the latency switch's fade
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        EXPECT_EQ (plugin->getCurrentProgram(), program);

        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        auto restored = load();
        ASSERT_NE (restored, nullptr);
        restored->setStateInformation (state.getData(), (int) state.getSize());
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (param (i)->getText (param (i)->getValue(), 100),
                       restored->getParameters()[i]->getText (restored->getParameters()[i]->getValue(), 100))
                << param (i)->getName (100);

        const bool lowLatency = param (5)->getText (param (5)->getValue(), 100) == "LOW";
        EXPECT_EQ (plugin->getLatencySamples(), lowLatency ? 127 : 0);
    }
    plugin->releaseResources();
}

TEST_F (Vst3Host, ReportsNoLatencyAndPassesAudioAtDefaultSettings)
{
    for (auto* p : plugin->getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
    plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    juce::AudioBuffer<float> buffer (2, 512), original (2, 512);
    juce::Random rng (7);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                original.setSample (ch, i, rng.nextFloat() * 0.5f - 0.25f);
        buffer.makeCopyOf (original);
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i))
                    << "block " << block << " ch " << ch << " i " << i;
    }
    plugin->releaseResources();
}
#if TSR_HAS_WEIGHTS
// With the network embedded, STRENGTH 100 must pull steady broadband noise well down, and the
// output must stay finite, at 48 kHz and at 44.1 kHz (the side-chain resampled). Non-realtime,
// so every hop's analysis reaches the audio as in an offline render.
TEST_F (Vst3Host, EmbeddedNetworkSuppressesSteadyNoise)
{
    for (double fs : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (fs);
        const int block = (int) (fs / 100.0); // 10 ms
        plugin->setNonRealtime (true);
        plugin->setPlayConfigDetails (1, 1, fs, block);
        plugin->prepareToPlay (fs, block);
        param (0)->setValueNotifyingHost (1.0f);
        EXPECT_EQ (plugin->getLatencySamples(), 0);

        juce::AudioBuffer<float> buffer (1, block);
        juce::Random rng (11);
        juce::MidiBuffer midi;
        double inEnergy = 0.0, outEnergy = 0.0;
        for (int b = 0; b < 300; ++b) // 3 s
        {
            double blockIn = 0.0;
            for (int i = 0; i < block; ++i)
            {
                const float v = (rng.nextFloat() * 2.0f - 1.0f) * 0.05f;
                buffer.setSample (0, i, v);
                blockIn += (double) v * v;
            }
            plugin->processBlock (buffer, midi);
            double blockOut = 0.0;
            for (int i = 0; i < block; ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << "block " << b;
                blockOut += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
            }
            if (b >= 200) // the last second, after the network and the gain glide settled
            {
                inEnergy += blockIn;
                outEnergy += blockOut;
            }
        }
        const double reductionDb = 10.0 * std::log10 (inEnergy / std::max (outEnergy, 1e-20));
        EXPECT_GT (reductionDb, 10.0) << "steady white noise only reduced by " << reductionDb << " dB";
        plugin->releaseResources();
    }
}
#endif
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    if (argc < 2)
    {
        std::cerr << "usage: tsr_vst3_host <bundle.vst3>" << std::endl;
        return 2;
    }
    bundlePath = argv[1];
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
