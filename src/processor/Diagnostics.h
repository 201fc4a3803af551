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

// Writes text to the debugger output. On this platform there is no debugger
// channel apart from standard error, which is the host's terminal: the text goes
// there only when debuggerOutputVisible() (a sink set for tests always gets it).
void writeDebuggerOutput (const juce::String& text);

// True with ENABLE_LOGGING, or when the environment variable TSR_DEBUG_OUTPUT is
// set to anything but "" or "0".
bool debuggerOutputVisible();

// Replaces where debugger output goes (null restores the default). For tests that
// check what an instance writes; not used by the plug-in itself.
void setDebuggerOutputSink (std::function<void (const juce::String&)> sink);
} // namespace tsr
