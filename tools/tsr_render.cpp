// tsr-render: runs the plug-in's processor offline over a WAV file.
//
//   tsr-render IN.wav OUT.wav [--program N] [--preset FILE] [--set id=value ...]
//
// Settings are applied in that order: the factory program, then the preset file
// (a .tsrpreset as the plug-in saves it), then each --set.
// The file is processed block by block at its own rate, as a host rendering
// offline would, and written with the same channel count and rate. Latency the
// processor reports (LOW latency mode) is compensated so that output lines up with
// input.

#include "PluginProcessor.h"
#include "processor/Parameters.h"
#include "processor/Presets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 512;

// program stays -1 when no --program is given, and preset stays a default File when no --preset is
// given; main tests both of these. The sets are kept in command-line order, so a later --set for
// the same id overrides an earlier one.
struct Options
{
    juce::File input, output;
    int program = -1;
    juce::File preset;
    std::vector<std::pair<juce::String, juce::String>> sets;
};

// Exits with status 1; a wrong count of positional arguments exits with 2 and --help exits with 0.
[[noreturn]] void fail (const juce::String& message)
{
    std::cerr << "tsr-render: " << message << std::endl;
    std::exit (1);
}

void usage()
{
    std::cerr << "usage: tsr-render IN.wav OUT.wav [--program N] [--preset FILE] [--set id=value ...]\n"
                 "  --program N     select factory program N (0-based) before rendering\n"
                 "  --preset FILE   apply a .tsrpreset file (after --program, before --set)\n"
                 "  --set id=value  set a parameter (plain value, or a choice name such as HIGH CPU)\n"
                 "parameter ids: "
              << tsr::allParameterIds().joinIntoString (", ") << std::endl;
}

// Each option that takes a value consumes the next argument. A repeated --program or --preset
// keeps the last one. Paths are resolved against the working directory.
Options parseArgs (int argc, char** argv)
{
    Options o;
    std::vector<juce::String> positional;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        if (a == "--help" || a == "-h")
        {
            usage();
            std::exit (0);
        }
        if (a == "--program" || a == "--set" || a == "--preset")
        {
            if (i + 1 >= argc)
                fail ("missing value after " + a);
            const juce::String v (argv[++i]);
            if (a == "--preset")
                o.preset = juce::File::getCurrentWorkingDirectory().getChildFile (v);
            else if (a == "--program")
            {
                // JUCE's containsOnly is true for an empty string, so the isEmpty test is what
                // rejects an empty value; a leading minus is not in the allowed set, so negative
                // programs fail here too.
                if (! v.containsOnly ("0123456789") || v.isEmpty())
                    fail ("--program needs a number, got '" + v + "'");
                o.program = v.getIntValue();
            }
            else
            {
                if (! v.contains ("="))
                    fail ("--set needs id=value, got '" + v + "'");
                // The split is at the first '=', so "a=b=c" gives id "a" and value "b=c".
                o.sets.emplace_back (v.upToFirstOccurrenceOf ("=", false, false).trim(),
                                     v.fromFirstOccurrenceOf ("=", false, false).trim());
            }
        }
        else if (a.startsWith ("--"))
        {
            usage();
            fail ("unknown option " + a);
        }
        else
            positional.push_back (a);
    }
    if (positional.size() != 2)
    {
        usage();
        std::exit (2);
    }
    o.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    o.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    return o;
}

// Accepts "0.5" or "-3e1" and rejects "e" (no digit) or "HIGH CPU" (letters outside the set);
// getFloatValue then reads the string.
bool isNumber (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("0123456789+-.eE") && s.containsAnyOf ("0123456789");
}

// A number is used as the plain value. Otherwise a choice name is matched without regard to case
// and becomes its index, and balance also accepts its own text form. Any other parameter fails.
void applySet (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, const juce::String& value)
{
    auto* param = apvts.getParameter (id);
    if (param == nullptr)
        fail ("unknown parameter id '" + id + "' (known: " + tsr::allParameterIds().joinIntoString (", ") + ")");

    float plain = 0.0f;
    if (isNumber (value))
        plain = value.getFloatValue();
    else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        int index = -1;
        // There is no break, so if two choices match, the later index is used.
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].equalsIgnoreCase (value))
                index = i;
        if (index < 0)
            fail ("'" + value + "' is not a choice of " + id + " (" + choice->choices.joinIntoString (", ") + ")");
        plain = (float) index;
    }
    else if (id == tsr::ParamId::balance)
        plain = tsr::balanceFromText (value);
    else
        fail ("'" + value + "' is not a value for " + id);

    // The value passed is plain (a choice index or an unnormalised number), not the 0..1
    // normalised form.
    tsr::setPlainValueAsGesture (*param, plain);
}

// Sums over every channel together, so the RMS covers all samples of all channels and the peak is
// the largest absolute sample seen.
struct Level
{
    double sumSquares = 0.0;
    float peak = 0.0f;
    juce::int64 count = 0;

    void add (const juce::AudioBuffer<float>& b, int start, int num)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = start; i < start + num; ++i)
            {
                const float x = b.getSample (ch, i);
                sumSquares += (double) x * x;
                peak = std::max (peak, std::abs (x));
            }
        count += (juce::int64) num * b.getNumChannels();
    }

    static juce::String db (double v)
    {
        // Values at or below 1e-9 count as silence, which avoids log10 of zero; for example 0.5
        // gives 20·log10(0.5) = -6.0 dBFS.
        return v > 1e-9 ? juce::String (20.0 * std::log10 (v), 1) + " dBFS" : "-inf dBFS";
    }
    juce::String describe() const
    {
        const double rms = count > 0 ? std::sqrt (sumSquares / (double) count) : 0.0;
        return "RMS " + db (rms) + ", peak " + db (peak);
    }
};

// Redraws the progress bar on stderr when the whole percentage changes.
void progress (juce::int64 done, juce::int64 total)
{
    // It is static so it survives between calls and the bar is only redrawn when the whole
    // percentage changes. For example, 256 of 1000 done gives 25%, with 10 of 40 cells filled.
    static int lastPercent = -1;
    const int width = 40;
    const double f = total > 0 ? (double) done / (double) total : 1.0;
    if ((int) (f * 100.0) == lastPercent)
        return;
    lastPercent = (int) (f * 100.0);
    const int filled = (int) (f * width);
    std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.') << "] "
              << (int) (f * 100.0) << "%" << std::flush;
}
} // namespace

int main (int argc, char** argv)
{
    const auto opts = parseArgs (argc, argv);
    // JUCE is initialised only after argument parsing, so --help and usage errors exit without it.
    juce::ScopedJuceInitialiser_GUI juceInit;

    // Read the preset before any audio work so a bad path fails at once.
    tsr::PresetValues presetValues;
    if (opts.preset != juce::File() && ! tsr::readPresetFile (opts.preset, presetValues))
        fail ("cannot read preset '" + opts.preset.getFullPathName()
              + "' (missing, a folder, too large, or without any preset key)");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // createReaderFor returns null when no registered format accepts the file; the unique_ptr owns
    // the reader.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (opts.input));
    if (reader == nullptr)
        fail ("cannot read '" + opts.input.getFullPathName() + "' (missing, or not a WAV/AIFF file)");

    const double rate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    const juce::int64 length = reader->lengthInSamples;
    if (channels != 1 && channels != 2)
        fail ("unsupported channel count " + juce::String (channels) + " (mono or stereo)");

    std::unique_ptr<juce::AudioProcessor> processor (tsr::constructProcessorGuarded());
    if (processor == nullptr)
        fail ("the processor could not be constructed");
    auto* proc = dynamic_cast<TamsorLiveProAudioProcessor*> (processor.get());

    // Input and output use the same set, so the buffer's channel count serves both ways.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor->setBusesLayout (layout))
        fail ("the processor rejected the channel layout");

    // The factory program is applied first, then the preset and then each --set, so later settings
    // override earlier ones.
    if (opts.program >= 0)
    {
        if (opts.program >= processor->getNumPrograms())
            fail ("program " + juce::String (opts.program) + " does not exist (0.."
                  + juce::String (processor->getNumPrograms() - 1) + ")");
        processor->setCurrentProgram (opts.program);
    }
    if (opts.preset != juce::File())
        tsr::applyPresetValues (proc->apvts, presetValues);
    for (const auto& [id, value] : opts.sets)
        applySet (proc->apvts, id, value);

    // The latency is read only after every parameter is set and prepareToPlay has run, because the
    // latency mode is one of those parameters.
    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    // The processor decides which rates it processes; the others it would pass through.
    if (! proc->sampleRateSupported.load())
        fail ("unsupported sample rate " + juce::String (rate)
              + " Hz (44100, 48000, 88200, 96000, 176400 or 192000 Hz)");
    const int latency = processor->getLatencySamples();

    opts.output.getParentDirectory().createDirectory();
    // Any old file is deleted first so the stream writes from offset zero.
    opts.output.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (opts.output);
    if (! stream->openedOk())
        fail ("cannot write '" + opts.output.getFullPathName() + "'");
    // Float input is written as 32-bit; integer depths are clamped to 16..24, so 8-bit becomes 16
    // and 32-bit integer becomes 24.
    const int bits = reader->usesFloatingPointData ? 32 : juce::jlimit (16, 24, (int) reader->bitsPerSample);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));
    if (writer == nullptr)
        fail ("cannot write '" + opts.output.getFullPathName() + "'");
    // Release happens only once the writer exists; if creation fails, the unique_ptr still holds
    // the stream when fail exits.
    stream.release(); // the writer owns the stream now

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    Level inLevel, outLevel;
    juce::int64 toSkip = latency;
    // The loop runs latency samples past the end of the file, so the delayed tail comes out, and
    // skips the same number at the start. For length 1000 and latency 256, total is 1256 in blocks
    // of 512, 512 and 232; the first block writes 256 samples, for 1000 in all.
    const juce::int64 total = length + latency;
    for (juce::int64 pos = 0; pos < total; pos += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, total - pos);
        // With avoidReallocating set, the short last block reuses the memory; the clear makes
        // every sample past the end of the file silence.
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        // Once pos passes length this is 0, so the flush blocks carry only the cleared buffer.
        const juce::int64 fromFile = std::max<juce::int64> (0, std::min<juce::int64> (n, length - pos));
        if (fromFile > 0)
        {
            reader->read (&buffer, 0, (int) fromFile, pos, true, true);
            inLevel.add (buffer, 0, (int) fromFile);
        }
        // The MIDI buffer stays empty; only audio is processed.
        processor->processBlock (buffer, midi);

        // toSkip spreads the latency over as many blocks as needed when it is longer than one
        // block.
        const int skip = (int) std::min<juce::int64> (toSkip, n);
        toSkip -= skip;
        if (n - skip > 0)
        {
            writer->writeFromAudioSampleBuffer (buffer, skip, n - skip);
            outLevel.add (buffer, skip, n - skip);
        }
        progress (pos + n, total);
    }
    std::cerr << std::endl;
    processor->releaseResources();
    // Resetting the writer finishes the WAV file and closes the stream it owns before the summary
    // is printed.
    writer.reset();

    std::cout << "input:  " << opts.input.getFullPathName() << " (" << inLevel.describe() << ")\n"
              << "output: " << opts.output.getFullPathName() << " (" << outLevel.describe() << ")\n"
              << "        " << channels << " ch, " << rate << " Hz, " << (double) length / rate << " s, latency "
              << latency << " samples compensated" << std::endl;
    return 0;
}
