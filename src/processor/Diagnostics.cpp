/*
 * Routes diagnostic and debugger text to one replaceable sink, falling back to the JUCE debug log
 * only when output is visible. The sink is a function-local static guarded by a mutex. Writers
 * copy it under the lock and call the copy after releasing it, so a sink may call
 * setDebuggerOutputSink itself without deadlock.
 */
#include "processor/Diagnostics.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tsr
{
namespace
{
std::mutex sinkMutex;
std::function<void (const juce::String&)>& sinkSlot()
{
    static std::function<void (const juce::String&)> sink;
    return sink;
}
} // namespace

bool debuggerOutputVisible()
{
    if (diagnosticsEnabled())
        return true;
    const char* wanted = std::getenv ("TSR_DEBUG_OUTPUT");
    // Any non-empty value except exactly "0" turns output on, so "00" or "false" also count as
    // set.
    return wanted != nullptr && *wanted != '\0' && std::strcmp (wanted, "0") != 0;
}

void writeDebuggerOutput (const juce::String& text)
{
    std::function<void (const juce::String&)> sink;
    {
        std::lock_guard<std::mutex> lock (sinkMutex);
        sink = sinkSlot();
    }
    if (sink)
        sink (text);
    else if (debuggerOutputVisible())
        juce::Logger::outputDebugString (text.trimEnd());
}

void setDebuggerOutputSink (std::function<void (const juce::String&)> sink)
{
    std::lock_guard<std::mutex> lock (sinkMutex);
    sinkSlot() = std::move (sink);
}

void emitDiagnostic (const juce::String& line)
{
    if constexpr (diagnosticsEnabled())
        writeDebuggerOutput (line);
    else
        juce::ignoreUnused (line);
}
} // namespace tsr
