// Writes the seed corpus of the blob fuzzers into a folder: the shared test
// vector, small well-formed containers that reach each branch of the parser,
// complete network blobs with small hidden sizes (kept small so the fuzzer stays
// fast) and a few truncated ones.
//
//   make_fuzz_corpus OUTPUT_FOLDER

#include "model/BlobWriter.h"
#include "support/BlobFixtures.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using tsr::BlobContents;
using tsr::RecordOrder;

bool save(const std::string& folder, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_corpus OUTPUT_FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;

    BlobContents tiny = tsr::test::tinyScrambledContents();
    const auto tinyBytes = tsr::writeBlob(tiny, RecordOrder::AsGiven);
    seeds.emplace_back("tiny_scrambled", tinyBytes);
    seeds.emplace_back("tiny_cut_in_data", std::vector<std::uint8_t>(tinyBytes.begin(), tinyBytes.end() - 2));
    seeds.emplace_back("tiny_cut_after_record", std::vector<std::uint8_t>(tinyBytes.begin(), tinyBytes.end() - 17));

    BlobContents plain = tiny;
    plain.scrambleSeed = 0;
    plain.magic = "TSNT";
    plain.presetName = std::string(256, 'p');
    plain.tensors.push_back({"a.weight", {3, 2}, {9, 8, 7, 6, 5, 4}}); // duplicate: first one wins
    plain.tensors.push_back({"empty", {0, 7}, {}});
    seeds.emplace_back("plain_tsnt_duplicates", tsr::writeBlob(plain, RecordOrder::AsGiven));

    BlobContents none = tiny;
    none.tensors.clear();
    none.presetName = "no tensors in this container";
    seeds.emplace_back("no_tensors", tsr::writeBlob(none));

    tsr::test::ArchitectureOptions small;
    small.coreHidden = 4;
    small.smootherHidden = 4;
    small.dfHidden = 4;
    small.coreBlocks = 1;
    seeds.emplace_back("network_small", tsr::writeBlob(tsr::test::architectureBlob(small)));
    small.coreBlocks = 3;
    small.cfgFloatCount = 12;
    seeds.emplace_back("network_small_3_blocks_plain", tsr::writeBlob(tsr::test::architectureBlob(small, 2, 0)));

    for (const auto& [name, bytes] : seeds)
        if (!save(folder, name + ".tsnw", bytes)) {
            std::cerr << "make_fuzz_corpus: cannot write into " << folder << "\n";
            return 1;
        }
    std::cout << "wrote " << seeds.size() << " seeds to " << folder << "\n";
    return 0;
}
