// settings.txt: rewriting any content leaves exactly one line for the key, last,
// no blank lines, and rewriting again changes nothing.

#include "processor/TextFormats.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{
void check (bool ok)
{
    if (! ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    // The first byte's low bit picks the value, so both 1 and 0 get fuzzed; empty input writes 0.
    const bool on = size > 0 && (data[0] & 1) != 0;
    const std::string value = on ? "1" : "0";

    const auto out = tsr::rewriteSettingsText (text, "forceInstanceNo", value);
    check (! out.empty() && out.back() == '\n');
    check (out.find ('\r') == std::string::npos);
    check (out.find ("\n\n") == std::string::npos && out.front() != '\n');

    const std::string last = "forceInstanceNo=" + value + "\n";
    // The key's line must be the very last line of the output.
    check (out.size() >= last.size() && out.compare (out.size() - last.size(), last.size(), last) == 0);

    int keyLines = 0;
    size_t start = 0;
    while (start < out.size())
    {
        // Because the output is checked to end in a newline, find always succeeds here and end -
        // start never wraps.
        const auto end = out.find ('\n', start);
        auto line = std::string_view (out).substr (start, end - start);
        // Leading blanks are stripped, so a blank-only line fails the check and an indented key
        // line is still counted.
        while (! line.empty()
               && (line.front() == ' ' || line.front() == '\t' || line.front() == '\v' || line.front() == '\f'))
            line.remove_prefix (1);
        check (! line.empty());
        keyLines += line.rfind ("forceInstanceNo=", 0) == 0 ? 1 : 0;
        start = end + 1;
    }
    check (keyLines == 1);
    check (tsr::rewriteSettingsText (out, "forceInstanceNo", value) == out);
    // The flag read back must match the written value, except when the input already held
    // forceInstanceNo=1.
    check (tsr::settingsForceInstanceNumber (out) == on || text.find ("forceInstanceNo=1") != std::string_view::npos);
    return 0;
}
