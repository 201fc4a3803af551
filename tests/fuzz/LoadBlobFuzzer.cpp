// libFuzzer target: the whole load of a weight container (parse, architecture
// check, binding) on arbitrary bytes, and two frame steps of the network whenever
// a container binds. Besides the sanitizers it checks that success and failure
// report as documented and that a bound network has outputs of the bound sizes.

#include "analysis/TsnEngine.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

void require (bool condition)
{
    if (! condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static tsr::TsnEngine engine; // reused, as the worker reuses its engine across loads
    std::string error = "untouched";
    const bool ok = engine.loadBlob (data, size, &error);
    require (ok == engine.isLoaded() && ok == engine.model.isBound());
    require (ok ? error == "untouched" : ! error.empty() && error != "untouched");
    if (! ok)
        return 0;

    const tsr::ArchConstants& a = engine.model.arch();
    require (a.dfBins == 256 && a.dfOrder == 5 && a.nbErb == 64 && a.coreWidth == 16 && a.coreChannels == 80
             && a.nbFreqs == 481 && a.coreBlocks >= 1);
    float frame[tsr::TsnEngine::hop];
    for (int i = 0; i < tsr::TsnEngine::hop; ++i)
        frame[i] = 0.1f * std::sin (0.05f * static_cast<float> (i));
    float bandGains[32];
    static tsr::DfRecords records;
    float voice = 0.0f;
    for (int hop = 0; hop < 2; ++hop)
        require (engine.processFrame (frame, bandGains, records, voice));
    const tsr::ModelOutputs& out = engine.model.outputs();
    require (out.gains.size() == 64 && out.dfCoefs.size() == 2560 && out.comp.size() == 192);
    return 0;
}
