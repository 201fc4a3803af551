#pragma once
// A tensor store holding the whole voice network with random weights, made the
// way the plug-in makes it: the fixture blob is written and then parsed.
#include <cstdint>

#include "model/TensorStore.h"
#include "support/BlobFixtures.h"

namespace tsr::test
{

// Fills store from architectureBlob(options, weightSeed); throws
// std::runtime_error with the parser's message if the blob does not parse.
void loadNetworkStore (TensorStore& store, const ArchitectureOptions& options = {}, std::uint32_t weightSeed = 1);

} // namespace tsr::test
