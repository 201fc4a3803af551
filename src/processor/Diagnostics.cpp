#include "processor/Diagnostics.h"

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

void writeDebuggerOutput (const juce::String& text)
{
    std::function<void (const juce::String&)> sink;
    {
        std::lock_guard<std::mutex> lock (sinkMutex);
        sink = sinkSlot();
    }
    if (sink)
        sink (text);
    else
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
