/*
 * Writes the fixture blob for the options and seed to bytes, then parses those bytes into store,
 * so the store comes through the real parser.
 */
#include "support/NetworkStore.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tsr::test
{

void loadNetworkStore (TensorStore& store, const ArchitectureOptions& options, std::uint32_t weightSeed)
{
    const std::vector<std::uint8_t> blob = writeBlob (architectureBlob (options, weightSeed));
    std::string error;
    if (! store.parseBlob (blob.data(), blob.size(), &error))
        throw std::runtime_error ("fixture blob: " + error);
}

} // namespace tsr::test
