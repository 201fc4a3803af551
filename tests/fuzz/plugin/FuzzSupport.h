#pragma once

#include "PluginProcessor.h"

namespace tsr::fuzz
{
// Points HOME at a fresh temporary folder (so per-user files never touch the real
// Documents folder) and starts the framework with this thread as message thread.
// Call once from LLVMFuzzerInitialize.
void initialise();

// Aborts (a finding) when a parameter holds a value outside its range or NaN.
void checkParameters (TamsorLiveProAudioProcessor& p);

[[noreturn]] void fail (const char* what);
} // namespace tsr::fuzz
