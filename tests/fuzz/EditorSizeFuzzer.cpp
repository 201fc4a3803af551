// editorsize.txt: any content leaves each dimension unchanged or inside its range.

#include "processor/TextFormats.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    constexpr int unsetW = -7, unsetH = -9;
    int w = unsetW, h = unsetH;
    tsr::parseEditorSize (text, w, h);
    if (w != unsetW && (w < tsr::minEditorWidth || w > tsr::maxEditorWidth))
        std::abort();
    if (h != unsetH && (h < tsr::minEditorHeight || h > tsr::maxEditorHeight))
        std::abort();

    // What the writer stores for an accepted size reads back as that size.
    if (w != unsetW && h != unsetH)
    {
        int w2 = 0, h2 = 0;
        tsr::parseEditorSize (tsr::formatEditorSize (w, h), w2, h2);
        if (w2 != w || h2 != h)
            std::abort();
    }
    return 0;
}
