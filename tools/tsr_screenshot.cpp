// Renders the plug-in window offscreen to a PNG: builds the real editor on a
// processor without an audio device, sets the controls and levels asked for and
// takes a snapshot of the whole component at the window size.
//
//   tsr-screenshot OUT.png [--size WxH] [--strength V] [--dereverb V] [--cpu low|high]
//                  [--latency zero|low] [--link LETTERS] [--bypass] [--delta]
//                  [--levels IN_DB OUT_DB VOICE] [--track NAME] [--rate HZ] [--about]
//                  [--scale F]
//
// --strength and --dereverb take the values shown on the faders (0 to 10); --levels
// sets the meters (dB, dB, 0..1); --rate shows the window at an unsupported host rate;
// --about shows the information panel; --scale F draws the picture at F pixels per
// window pixel (as on a high-density screen).
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "processor/Parameters.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace
{
int usage (const juce::String& problem)
{
    std::cerr << "tsr-screenshot: " << problem << "\n"
              << "usage: tsr-screenshot OUT.png [--size WxH] [--strength V] [--dereverb V] [--cpu low|high]\n"
              << "       [--latency zero|low] [--link LETTERS] [--bypass] [--delta]\n"
              << "       [--levels IN_DB OUT_DB VOICE] [--track NAME] [--rate HZ] [--about] [--scale F]\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    // The processor reads and the editor writes per-user files (stored window size,
    // presets folder); a private home keeps the user's own files out of the picture
    // and unchanged.
    const auto home = juce::File::createTempFile ("tsr-screenshot-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    struct RemoveHome
    {
        juce::File dir;
        ~RemoveHome() { dir.deleteRecursively(); }
    } removeHome { home };

    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String (juce::CharPointer_UTF8 (argv[i])));
    if (args.isEmpty() || args[0].startsWith ("--"))
        return usage ("no output file");

    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    auto processor = std::make_unique<TamsorLiveProAudioProcessor>();
    auto& state = processor->apvts;
    int width = 860, height = 500;
    bool about = false;
    float pictureScale = 1.0f;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& a = args[i];
        auto next = [&] (int ahead = 1) { return i + ahead < args.size() ? args[i + ahead] : juce::String(); };
        auto number = [&] (const juce::String& s, double& v)
        {
            v = s.getDoubleValue();
            return s.trim().containsAnyOf ("0123456789");
        };
        double v = 0;
        if (a == "--size")
        {
            const auto s = next();
            width = s.upToFirstOccurrenceOf ("x", false, true).getIntValue();
            height = s.fromFirstOccurrenceOf ("x", false, true).getIntValue();
            if (width <= 0 || height <= 0)
                return usage ("bad --size " + s);
            ++i;
        }
        else if ((a == "--strength" || a == "--dereverb") && number (next(), v))
        {
            const auto id = a == "--strength" ? tsr::ParamId::strength : tsr::ParamId::dereverbAmount;
            tsr::setPlainValueAsGesture (state, id, (float) (v * 10.0));
            ++i;
        }
        else if (a == "--cpu" && (next() == "low" || next() == "high"))
            tsr::setPlainValueAsGesture (state, tsr::ParamId::engineType, args[++i] == "high" ? 1.0f : 0.0f);
        else if (a == "--latency" && (next() == "zero" || next() == "low"))
            tsr::setPlainValueAsGesture (state, tsr::ParamId::latencyMode, args[++i] == "low" ? 1.0f : 0.0f);
        else if (a == "--link" && next().isNotEmpty())
        {
            const auto letters = args[++i].toUpperCase();
            processor->linkGroups = (letters.containsChar ('A') ? 1 : 0) | (letters.containsChar ('B') ? 2 : 0)
                                    | (letters.containsChar ('C') ? 4 : 0);
        }
        else if (a == "--about")
            about = true;
        else if (a == "--scale" && number (next(), v) && v > 0 && v <= 8)
        {
            pictureScale = (float) v;
            ++i;
        }
        else if (a == "--bypass")
            processor->bypassOn = true;
        else if (a == "--delta")
            processor->deltaOn = true;
        else if (a == "--levels" && i + 3 < args.size())
        {
            processor->inputLevelDb = juce::jlimit (-60.0f, 0.0f, (float) next (1).getDoubleValue());
            processor->outputLevelDb = juce::jlimit (-60.0f, 0.0f, (float) next (2).getDoubleValue());
            processor->voiceMeter = juce::jlimit (0.0f, 1.0f, (float) next (3).getDoubleValue());
            i += 3;
        }
        else if (a == "--track" && next().isNotEmpty())
            processor->setUserTrackName (args[++i]);
        else if (a == "--rate" && number (next(), v))
        {
            // The processor decides, as in a host, whether it can process at this rate.
            processor->setPlayConfigDetails (2, 2, v, 512);
            processor->prepareToPlay (v, 512);
            ++i;
        }
        else
            return usage ("cannot use argument " + a);
    }

    processor->editorWidth = width;
    processor->editorHeight = height;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    if (auto* ours = dynamic_cast<TamsorLiveProAudioProcessorEditor*> (editor.get()))
    {
        ours->settleMeters();
        if (about)
            ours->showAboutOverlay();
    }

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, pictureScale);
    editor.reset();
    processor.reset();

    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "tsr-screenshot: cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    std::cout << out.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
