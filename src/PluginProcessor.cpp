#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "gui/ResourceExport.h"
#include "processor/Diagnostics.h"
#include "processor/InstanceNumberPool.h"
#include "processor/Parameters.h"
#include "processor/Presets.h"
#include "processor/SessionState.h"
#include "processor/UserFiles.h"

#include <exception>

namespace
{
constexpr const char* versionTag = "v1.1.6";

// Lines composed once when the plug-in file is loaded.
struct StaticInitLines
{
    StaticInitLines()
    {
        tsr::emitDiagnostic ("[TSR-CANARY-A] PluginProcessor static init");
        tsr::emitDiagnostic (juce::String ("[TSR-BUILD] ") + __DATE__ + " " + __TIME__ + " " + versionTag);
    }
};
const StaticInitLines staticInitLines;
} // namespace

juce::AudioProcessor::BusesProperties TamsorLiveProAudioProcessor::stereoBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

TamsorLiveProAudioProcessor::TamsorLiveProAudioProcessor() :
    AudioProcessor (stereoBuses()), apvts (*this, nullptr, "Parameters", tsr::createParameterLayout()), params {
        apvts.getRawParameterValue (tsr::ParamId::strength),
        apvts.getRawParameterValue (tsr::ParamId::smoothMul),
        apvts.getRawParameterValue (tsr::ParamId::engineType),
        apvts.getRawParameterValue (tsr::ParamId::dereverbAmount),
        apvts.getRawParameterValue (tsr::ParamId::latencyMode)
    }
{
    // The audio-path state and the inference worker are members, constructed but
    // not started: no model is loaded and no thread runs until prepareToPlay.

    // A new instance starts with the factory program the host names as current, so
    // what the host shows agrees with the parameters (a restored session then
    // replaces every value).
    tsr::applyPresetValues (apvts, tsr::factoryPrograms()[0].values);

    instanceNumber = tsr::acquireInstanceNumber();
    linkEngine = std::make_unique<tsr::TsrLinkEngine> (apvts, &linkGroups);

    tsr::writeDebuggerOutput ("[TSR] AudioProcessor ctor: START\n");

    tsr::loadEditorSize (editorWidth, editorHeight);
    // The user manual and its screenshot, written only when one of them is missing.
    tsr::installManual (false);
    if (const auto presets = tsr::getPresetsFolder(); presets != juce::File())
        presets.createDirectory();

    tsr::writeDebuggerOutput ("[TSR] AudioProcessor ctor: END\n");
}

TamsorLiveProAudioProcessor::~TamsorLiveProAudioProcessor()
{
    tsr::releaseInstanceNumber (instanceNumber);
    worker.stopWorker();
}

const juce::String TamsorLiveProAudioProcessor::getName() const { return "Tamsor Zido 1.1"; }

juce::AudioProcessorEditor* TamsorLiveProAudioProcessor::createEditor()
{
    tsr::emitDiagnostic ("[TSR] createEditor: ENTER");
    auto* editor = new TamsorLiveProAudioProcessorEditor (*this);
    tsr::emitDiagnostic ("[TSR] createEditor: editor constructed OK");
    return editor;
}

int TamsorLiveProAudioProcessor::getNumPrograms() { return tsr::numFactoryPrograms; }
int TamsorLiveProAudioProcessor::getCurrentProgram()
{
    return juce::jlimit (0, tsr::numFactoryPrograms - 1, currentProgram.load());
}

void TamsorLiveProAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= tsr::numFactoryPrograms)
        return;
    tsr::applyPresetValues (apvts, tsr::factoryPrograms()[(size_t) index].values);
    currentProgram.store (index);
    // A host that selects the program from inside its own parameter callback does
    // not hear the parameter changes made there (JUCE's VST3 wrapper drops them), so
    // they are announced once more when the callback has returned.
    programAnnouncer.triggerAsyncUpdate();
}

void TamsorLiveProAudioProcessor::ProgramAnnouncer::handleAsyncUpdate()
{
    // The values are the instance's own already: linked instances heard them when
    // they were applied.
    const tsr::TsrLinkEngine::ScopedSuppress quiet (*owner.linkEngine);
    for (auto* p : owner.getParameters())
    {
        p->beginChangeGesture();
        p->sendValueChangedMessageToListeners (p->getValue());
        p->endChangeGesture();
    }
    owner.updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

const juce::String TamsorLiveProAudioProcessor::getProgramName (int index) { return tsr::factoryProgramName (index); }

void TamsorLiveProAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    tsr::writeSessionState (
        apvts, { editorWidth, editorHeight, instanceNumber, linkGroups.load(), getUserTrackName() }, destData);
}

void TamsorLiveProAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto tree = tsr::decodeSessionState (data, sizeInBytes, apvts.state.getType());
    if (! tree.isValid())
        return;

    const auto stored = tsr::readSessionExtras (tree, { editorWidth, editorHeight, instanceNumber, 0, {} });
    editorWidth = stored.editorWidth;
    editorHeight = stored.editorHeight;
    // A number another live instance holds is not taken; this instance keeps its own.
    if (stored.instanceNumber > 0 && stored.instanceNumber != instanceNumber
        && tsr::claimInstanceNumber (stored.instanceNumber))
    {
        tsr::releaseInstanceNumber (instanceNumber);
        instanceNumber = stored.instanceNumber;
    }
    linkGroups.store (stored.linkGroups);
    setUserTrackName (stored.userTrackName);

    tsr::prepareParameterTree (tree, apvts);
    // Restored values are this instance's own: linked instances do not follow them.
    const tsr::TsrLinkEngine::ScopedSuppress quiet (*linkEngine);
    apvts.replaceState (tree);
}

void TamsorLiveProAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    const juce::ScopedLock lock (trackNameLock);
    hostTrackName = properties.name.isNotEmpty() ? properties.name : juce::String();
}

juce::String TamsorLiveProAudioProcessor::getHostTrackName() const
{
    const juce::ScopedLock lock (trackNameLock);
    return hostTrackName;
}

void TamsorLiveProAudioProcessor::setUserTrackName (const juce::String& name)
{
    const auto cleaned = tsr::sanitiseTrackName (name);
    const juce::ScopedLock lock (trackNameLock);
    userTrackName = cleaned;
}

juce::String TamsorLiveProAudioProcessor::getUserTrackName() const
{
    const juce::ScopedLock lock (trackNameLock);
    return userTrackName;
}

bool TamsorLiveProAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    const bool accept =
        in == out && in.size() > 0 && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());

    tsr::emitDiagnostic ("[TSR] isBusesLayoutSupported in=" + in.getDescription() + " (" + juce::String (in.size())
                         + "ch) out=" + out.getDescription() + " (" + juce::String (out.size()) + "ch) -> "
                         + (accept ? "ACCEPT" : "reject"));
    return accept;
}

namespace tsr
{
juce::AudioProcessor* constructProcessorGuarded (const std::function<juce::AudioProcessor*()>& make)
{
    try
    {
        auto* processor = make();
        emitDiagnostic ("[TSR] ctor C++ returned OK");
        return processor;
    }
    catch (const std::exception& e)
    {
        emitDiagnostic (juce::String ("[TSR] std::exception in ctor: ") + e.what());
    }
    catch (...)
    {
        emitDiagnostic ("[TSR] unknown C++ exception in ctor");
    }
    return nullptr;
}

juce::AudioProcessor* constructProcessorGuarded()
{
    return constructProcessorGuarded ([] { return new TamsorLiveProAudioProcessor(); });
}
} // namespace tsr

// Plug-in entry point. This platform has no structured exceptions: a crash inside
// the constructor cannot be caught, so the C++ exception guard is the whole guard.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    tsr::emitDiagnostic ("[TSR] createPluginFilter CALLED");
    return tsr::constructProcessorGuarded();
}
