// Writes the seed corpus of the blob fuzzers into two subfolders of a folder:
//   containers/  the shared test vector, small containers that reach each branch
//                of the parser, and a few truncated ones (a few hundred bytes each);
//   networks/    complete network blobs with small hidden sizes (300-400 KB: the
//                fixed widths set the floor). Only targets that bind the network
//                need them; they slow a parser-only target down by far.
//
//   make_fuzz_corpus OUTPUT_FOLDER

#include "model/BlobWriter.h"
#include "support/BlobFixtures.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{

using tsr::BlobContents;
using tsr::RecordOrder;

bool save (const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
    return static_cast<bool> (out);
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make_fuzz_corpus OUTPUT_FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;

    BlobContents tiny = tsr::test::tinyScrambledContents();
    const auto tinyBytes = tsr::writeBlob (tiny, RecordOrder::AsGiven);
    seeds.emplace_back ("containers/tiny_scrambled", tinyBytes);
    seeds.emplace_back ("containers/tiny_cut_in_data",
                        std::vector<std::uint8_t> (tinyBytes.begin(), tinyBytes.end() - 2));
    seeds.emplace_back ("containers/tiny_cut_after_record",
                        std::vector<std::uint8_t> (tinyBytes.begin(), tinyBytes.end() - 17));

    BlobContents plain = tiny;
    plain.scrambleSeed = 0;
    plain.magic = "TSNT";
    plain.presetName = std::string (256, 'p');
    plain.tensors.push_back ({ "a.weight", { 3, 2 }, { 9, 8, 7, 6, 5, 4 } }); // duplicate: first one wins
    plain.tensors.push_back ({ "empty", { 0, 7 }, {} });
    seeds.emplace_back ("containers/plain_tsnt_duplicates", tsr::writeBlob (plain, RecordOrder::AsGiven));

    BlobContents none = tiny;
    none.tensors.clear();
    none.presetName = "no tensors in this container";
    seeds.emplace_back ("containers/no_tensors", tsr::writeBlob (none));

    tsr::test::ArchitectureOptions small;
    small.coreHidden = 4;
    small.smootherHidden = 4;
    small.dfHidden = 4;
    small.coreBlocks = 1;
    seeds.emplace_back ("networks/small", tsr::writeBlob (tsr::test::architectureBlob (small)));
    small.coreBlocks = 3;
    small.cfgFloatCount = 12;
    seeds.emplace_back ("networks/small_3_blocks_plain", tsr::writeBlob (tsr::test::architectureBlob (small, 2, 0)));
    small.coreHidden = 0; // sizes the container may choose freely, down to nothing
    small.smootherHidden = 0;
    small.dfHidden = 0;
    small.coreBlocks = 1;
    small.cfgFloatCount = 10;
    seeds.emplace_back ("networks/zero_hidden", tsr::writeBlob (tsr::test::architectureBlob (small, 3)));

    std::error_code ec;
    std::filesystem::create_directories (folder + "/containers", ec);
    std::filesystem::create_directories (folder + "/networks", ec);
    for (const auto& [name, bytes] : seeds)
        if (! save (folder + "/" + name + ".tsnw", bytes))
        {
            std::cerr << "make_fuzz_corpus: cannot write into " << folder << "\n";
            return 1;
        }
    std::cout << "wrote " << seeds.size() << " seeds to " << folder << "\n";
    return 0;
}
