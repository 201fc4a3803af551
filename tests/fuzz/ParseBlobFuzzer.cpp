// libFuzzer target: parseBlob on arbitrary bytes. Besides the sanitizers it checks
// that the result is consistent: success and failure report as documented, every
// stored tensor respects the container's limits, and a parsed store written back
// out parses to the same tensors.

#include "model/BlobWriter.h"
#include "model/TensorStore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

void require (bool condition)
{
    if (! condition)
        std::abort();
}

std::uint64_t elementCount (const tsr::Tensor& t)
{
    std::uint64_t n = 1;
    for (std::int32_t d : t.shape)
        n *= static_cast<std::uint32_t> (d);
    return n;
}

void checkRoundTrip (const tsr::TensorStore& store)
{
    tsr::BlobContents contents;
    contents.magic = store.magic;
    contents.presetName = store.presetName;
    for (std::size_t k = 0; k < 10; ++k)
        contents.headerConstants[k] = static_cast<std::uint32_t> (store.headerConstants[k]);
    contents.scrambleSeed = 0x9A3C5E71u;
    for (const auto& [name, t] : store.tensors)
    {
        tsr::BlobTensor bt { name, {}, t.data };
        for (std::int32_t d : t.shape)
            bt.shape.push_back (static_cast<std::uint32_t> (d));
        contents.tensors.push_back (std::move (bt));
    }
    const auto bytes = tsr::writeBlob (contents);

    tsr::TensorStore again;
    std::string error;
    require (again.parseBlob (bytes.data(), bytes.size(), &error));
    require (again.presetName == store.presetName && again.headerConstants == store.headerConstants);
    require (again.tensors.size() == store.tensors.size());
    for (const auto& [name, t] : store.tensors)
    {
        const tsr::Tensor& u = again.find (name);
        require (u.shape == t.shape && u.data.size() == t.data.size());
        require (t.data.empty() || std::memcmp (u.data.data(), t.data.data(), 4 * t.data.size()) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tsr::TensorStore store;
    std::string error = "untouched";
    const bool ok = store.parseBlob (data, size, &error);
    if (! ok)
    {
        require (! error.empty() && error != "untouched");
        return 0;
    }
    require (error == "untouched");
    require (store.magic == "TSNW" || store.magic == "TSNT");
    require (store.presetName.size() <= 256 && store.tensors.size() <= 4096);

    std::uint64_t totalBytes = 0;
    for (const auto& [name, t] : store.tensors)
    {
        require (name.size() <= 512 && t.shape.size() <= 8);
        require (elementCount (t) == t.data.size());
        totalBytes += 4 * t.data.size();
    }
    require (totalBytes <= size); // the store never holds more than the blob carried

    if (! store.tensors.empty() || store.presetName.size() >= 4) // else shorter than any blob
        checkRoundTrip (store);
    return 0;
}
