#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace tsr
{
// One facility for every diagnostic line ("[TSR] ..."). Call sites compose a line
// and hand it over; it is written only when the build has ENABLE_LOGGING on.
void emitDiagnostic (const juce::String& line);

// True when composed lines are written (ENABLE_LOGGING build switch).
constexpr bool diagnosticsEnabled() noexcept { return TSR_ENABLE_LOGGING != 0; }

// Writes text to the debugger output unconditionally. On this platform the
// debugger output is JUCE's Logger::outputDebugString (standard error).
void writeDebuggerOutput (const juce::String& text);

// Replaces where debugger output goes (null restores the default). For tests that
// check what an instance writes; not used by the plug-in itself.
void setDebuggerOutputSink (std::function<void (const juce::String&)> sink);
} // namespace tsr
