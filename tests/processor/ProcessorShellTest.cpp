/*
 * Tests pin the processor's fixed surface: which bus layouts it accepts, its constant answers to
 * the host, the guarded factory that turns any thrown exception into a null pointer, the two
 * constructor lines sent to the debugger sink and to standard error, and the host track name taken
 * from track properties. Each test builds its own processor. The sink test and the environment
 * test put back the global sink and the TSR_DEBUG_OUTPUT variable when they finish, so later tests
 * see the defaults.
 */
#include "PluginProcessor.h"
#include "processor/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace
{
using Set = juce::AudioChannelSet;

// Adds one output bus and, unless withInputBus is false, one input bus; with false the input list
// stays empty, which is a different case from an input bus that is present but disabled.
juce::AudioProcessor::BusesLayout layoutOf (Set in, Set out, bool withInputBus = true)
{
    juce::AudioProcessor::BusesLayout l;
    if (withInputBus)
        l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

TEST (ProcessorShell, BusLayouts)
{
    TamsorLiveProAudioProcessor p;
    struct Row
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };
    // Only matching mono or stereo pairs pass. Mismatched widths, a disabled or absent input,
    // surround sets and two discrete channels are all rejected, the last although it has stereo's
    // channel count.
    const Row rows[] = {
        { "mono/mono", layoutOf (Set::mono(), Set::mono()), true },
        { "stereo/stereo", layoutOf (Set::stereo(), Set::stereo()), true },
        { "mono/stereo", layoutOf (Set::mono(), Set::stereo()), false },
        { "stereo/mono", layoutOf (Set::stereo(), Set::mono()), false },
        { "disabled input", layoutOf (Set::disabled(), Set::stereo()), false },
        { "no input bus", layoutOf ({}, Set::stereo(), false), false },
        { "5.1/5.1", layoutOf (Set::create5point1(), Set::create5point1()), false },
        { "LCR/LCR", layoutOf (Set::createLCR(), Set::createLCR()), false },
        { "discrete 2", layoutOf (Set::discreteChannels (2), Set::discreteChannels (2)), false },
    };
    // The row name is streamed into the failure message so a wrong answer points at its layout.
    for (const auto& r : rows)
        EXPECT_EQ (p.checkBusesLayoutSupported (r.layout), r.accepted) << r.what;
}

TEST (ProcessorShell, FixedAnswers)
{
    TamsorLiveProAudioProcessor p;
    EXPECT_EQ (p.getName(), "Tamsor Zido 1.1");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    // One bus per direction, and the input bus starts with two channels.
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
}

TEST (ProcessorShell, ConstructionGuardTurnsExceptionsIntoNull)
{
    // Both a standard exception and a thrown int must come back as null, so the guard has to catch
    // every type, not only std::exception.
    EXPECT_EQ (tsr::constructProcessorGuarded ([]() -> juce::AudioProcessor* { throw std::runtime_error ("boom"); }),
               nullptr);
    EXPECT_EQ (tsr::constructProcessorGuarded ([]() -> juce::AudioProcessor* { throw 42; }), nullptr);

    // With no argument the guard builds the real processor and hands ownership to the caller.
    std::unique_ptr<juce::AudioProcessor> made (tsr::constructProcessorGuarded());
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getName(), "Tamsor Zido 1.1");
}

TEST (ProcessorShell, ConstructorAlwaysWritesItsTwoLines)
{
    juce::StringArray lines;
    // The sink writes into this test's local array, so it is cleared before the array goes out of
    // scope.
    tsr::setDebuggerOutputSink ([&] (const juce::String& s) { lines.add (s); });
    {
        std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
        ASSERT_NE (p, nullptr);
    }
    tsr::setDebuggerOutputSink (nullptr);

    // A diagnostics build writes extra lines, so only two known ones are looked for; otherwise the
    // list must be exactly the start and end lines, in that order, each ending in a newline.
    if (tsr::diagnosticsEnabled())
    {
        EXPECT_TRUE (lines.contains ("[TSR] createPluginFilter CALLED"));
        EXPECT_TRUE (lines.contains ("[TSR] ctor C++ returned OK"));
    }
    else
        EXPECT_EQ (lines,
                   juce::StringArray ({ "[TSR] AudioProcessor ctor: START\n", "[TSR] AudioProcessor ctor: END\n" }));
}

// Standard error is the host's terminal: the constructor's lines reach it only
// when asked for.
TEST (ProcessorShell, ConstructorLinesReachTheTerminalOnlyWhenAsked)
{
    if (tsr::diagnosticsEnabled())
        GTEST_SKIP() << "a logging build always writes them";
    // Three environment states are tried; only "1" makes the lines appear, while "0" behaves like
    // unset.
    for (const char* wanted : { (const char*) nullptr, "0", "1" })
    {
        SCOPED_TRACE (wanted == nullptr ? "unset" : wanted);
        if (wanted == nullptr)
            unsetenv ("TSR_DEBUG_OUTPUT");
        else
            setenv ("TSR_DEBUG_OUTPUT", wanted, 1);
        testing::internal::CaptureStderr();
        // Built and destroyed at once, because only the constructor's output is captured.
        std::unique_ptr<juce::AudioProcessor> (createPluginFilter()).reset();
        const auto err = testing::internal::GetCapturedStderr();
        const bool shown = err.find ("[TSR] AudioProcessor ctor: START") != std::string::npos;
        EXPECT_EQ (shown, wanted != nullptr && std::string (wanted) == "1") << err;
    }
    // Left unset so later tests run as in a normal host.
    unsetenv ("TSR_DEBUG_OUTPUT");
}

TEST (ProcessorShell, HostTrackNameFollowsTrackProperties)
{
    TamsorLiveProAudioProcessor p;
    juce::AudioProcessor::TrackProperties props;
    props.name = "Lead Vox";
    p.updateTrackProperties (props);
    EXPECT_EQ (p.getHostTrackName(), "Lead Vox");
    // Empty properties clear the name rather than keeping the previous one.
    p.updateTrackProperties ({});
    EXPECT_EQ (p.getHostTrackName(), "");
}
} // namespace
