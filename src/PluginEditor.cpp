#include "PluginEditor.h"

TamsorLiveProAudioProcessorEditor::TamsorLiveProAudioProcessorEditor (TamsorLiveProAudioProcessor& p) :
    AudioProcessorEditor (p), processorRef (p)
{
    setSize (processorRef.editorWidth, processorRef.editorHeight);
}

void TamsorLiveProAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15171a));
    g.setColour (juce::Colours::white);
    g.setFont (20.0f);
    g.drawFittedText (processorRef.getName(), getLocalBounds(), juce::Justification::centred, 1);
}
