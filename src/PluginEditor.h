#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in window. It opens at the stored editor size.
class TamsorLiveProAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TamsorLiveProAudioProcessorEditor (TamsorLiveProAudioProcessor& processor);
    ~TamsorLiveProAudioProcessorEditor() override = default;

    void paint (juce::Graphics& g) override;

private:
    TamsorLiveProAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamsorLiveProAudioProcessorEditor)
};
