// Preset files are shared between users: any bytes must parse without crashing,
// and applying what was read must leave every parameter in its range.

#include "FuzzSupport.h"
#include "processor/Presets.h"

#include <cstdint>

namespace
{
TamsorLiveProAudioProcessor* target = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tsr::fuzz::initialise();
    target = new TamsorLiveProAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Exactly what readPresetFile does with a file's bytes.
    tsr::PresetValues values;
    if (tsr::parsePresetData (data, size, values))
    {
        tsr::applyPresetValues (target->apvts, values);
        tsr::fuzz::checkParameters (*target);
    }
    return 0;
}
