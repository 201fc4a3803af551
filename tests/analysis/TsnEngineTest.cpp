// Loading a weight container into the engine: parse, check and bind as one step.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/TsnEngine.h"
#include "support/BlobFixtures.h"

namespace tsr
{
namespace
{

TEST (TsnEngine, LoadsAScrambledBlobAndReportsTheFirstFailureOfEitherStep)
{
    const std::vector<uint8_t> good = writeBlob (test::architectureBlob());
    BlobContents tsnt = test::architectureBlob();
    tsnt.magic = "TSNT";
    BlobContents noVad = test::architectureBlob();
    test::removeTensor (noVad, "head_vad.weight");

    struct Case
    {
        const char* what;
        std::vector<uint8_t> blob;
        std::string message; // empty: loads
    } cases[] = {
        { "valid", good, "" },
        { "cut short", std::vector<uint8_t> (good.begin(), good.begin() + 63), "Blob zu klein" },
        { "TSNT container", writeBlob (tsnt), "kein Gewichts-Blob (TSNW erwartet)" },
        { "tensor missing", writeBlob (noVad), "Tensor fehlt im Blob: head_vad.weight" },
        { "valid again after failures", good, "" },
    };
    // One engine serves every case in turn, so each failure must leave it unloaded and unbound,
    // and the last valid case shows it loads again after failures.
    TsnEngine engine;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Preset so the check below sees that a successful load leaves the error string unwritten,
        // while a failure writes exactly the expected message.
        std::string error = "untouched";
        const bool ok = engine.loadBlob (c.blob.data(), c.blob.size(), &error);
        EXPECT_EQ (ok, c.message.empty());
        EXPECT_EQ (engine.isLoaded(), ok);
        // Parse and bind count as one step: the model is bound exactly when the load succeeded.
        EXPECT_EQ (engine.model.isBound(), ok);
        EXPECT_EQ (error, ok ? "untouched" : c.message);
    }
    // A null pointer with a nonzero size, and no error pointer, must still fail cleanly.
    EXPECT_FALSE (engine.loadBlob (nullptr, 1000, nullptr));
    EXPECT_FALSE (engine.isLoaded());
}

TEST (TsnEngine, ALoadedEngineRunsAHop)
{
    const std::vector<uint8_t> blob = writeBlob (test::architectureBlob());
    TsnEngine engine;
    ASSERT_TRUE (engine.loadBlob (blob.data(), blob.size(), nullptr));
    // A constant spectrum of 481 bins is enough to run one forward pass on the loaded weights.
    std::vector<std::complex<float>> X (481, { 0.01f, -0.02f });
    const float controls[4] = { 1.0f, 1.0f, 0.5f, 0.5f };
    engine.model.forward (X.data(), controls);
    for (float g : engine.model.outputs().gains)
        EXPECT_TRUE (g >= 0.0f && g <= 1.0f);
}

} // namespace
} // namespace tsr
