#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Test main for programs that use JUCE: the message manager and the rest of the
// framework are initialised once for the whole run, as a host would do.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
