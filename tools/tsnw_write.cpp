// tsnw_write: writes a TSNW weight container from a small text description.
//
//   tsnw_write DESCRIPTION.txt OUTPUT.tsnw
//
// The description is a stream of whitespace-separated words; "#" starts a comment
// that runs to the end of the line. Keywords (all optional except the tensors):
//
//   magic TSNW                      four bytes, default TSNW
//   preset df256_h112               preset name, default empty
//   constants A0 A1 ... A9          the ten architecture constants, default all 0
//   seed 0x1234ABCD                 scramble seed (decimal or 0x hex), default 0 = plain
//   order sorted | given            record order, default sorted ("meta.cfg_floats"
//                                   first, then ascending byte order of the names)
//   tensor NAME [ D0 D1 ... ] DATA  one tensor; "[ ]" is a scalar (rank 0)
//
// DATA is one of
//   v0 v1 ... vE-1                  exactly as many numbers as the dims multiply to
//                                   (decimal or C hex-float notation, may span lines)
//   fill V                          every element V
//   file PATH                       raw little-endian float32 values, exactly E of them;
//                                   a relative PATH is taken from the description's folder
//
// The brackets are separate words or glued to the dims: "[2 3]", "[ 2 3 ]" and "[]"
// are all fine. docs/weights-format.md describes the container.

#include "model/BlobWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

class Description
{
public:
    Description (std::string text, std::string folder) : folder (std::move (folder))
    {
        // Brackets are words of their own, glued to the dims or not.
        std::string spaced;
        for (char ch : text)
        {
            if (ch == '[' || ch == ']')
            {
                spaced += ' ';
                spaced += ch;
                spaced += ' ';
            }
            else
            {
                spaced += ch;
            }
        }
        std::istringstream in (spaced);
        std::string line;
        while (std::getline (in, line))
        {
            std::istringstream words (line.substr (0, line.find ('#')));
            std::string w;
            while (words >> w)
                tokens.push_back (w);
        }
    }

    tsr::BlobContents parse (tsr::RecordOrder& order)
    {
        tsr::BlobContents contents;
        order = tsr::RecordOrder::Canonical;
        while (pos < tokens.size())
        {
            const std::string key = next ("keyword");
            if (key == "magic")
            {
                contents.magic = next ("magic");
            }
            else if (key == "preset")
            {
                contents.presetName = next ("preset name");
            }
            else if (key == "constants")
            {
                for (auto& a : contents.headerConstants)
                    a = parseU32 (next ("constant"));
            }
            else if (key == "seed")
            {
                contents.scrambleSeed = parseU32 (next ("seed"));
            }
            else if (key == "order")
            {
                const std::string o = next ("order");
                if (o != "sorted" && o != "given")
                    throw std::runtime_error ("order must be sorted or given, not " + o);
                order = o == "given" ? tsr::RecordOrder::AsGiven : tsr::RecordOrder::Canonical;
            }
            else if (key == "tensor")
            {
                contents.tensors.push_back (parseTensor());
            }
            else
            {
                throw std::runtime_error ("unknown keyword: " + key);
            }
        }
        return contents;
    }

private:
    std::string next (const char* what)
    {
        if (pos >= tokens.size())
            throw std::runtime_error (std::string ("description ends where a ") + what + " is expected");
        return tokens[pos++];
    }

    static std::uint32_t parseU32 (const std::string& s)
    {
        errno = 0;
        char* end = nullptr;
        const unsigned long long v = std::strtoull (s.c_str(), &end, 0);
        if (s.empty() || *end != '\0' || errno != 0 || v > 0xFFFFFFFFull || s[0] == '-')
            throw std::runtime_error ("not an unsigned 32-bit number: " + s);
        return static_cast<std::uint32_t> (v);
    }

    static float parseFloat (const std::string& s)
    {
        char* end = nullptr;
        const float v = std::strtof (s.c_str(), &end);
        if (s.empty() || *end != '\0')
            throw std::runtime_error ("not a number: " + s);
        return v;
    }

    tsr::BlobTensor parseTensor()
    {
        tsr::BlobTensor t;
        t.name = next ("tensor name");
        if (next ("[") != "[")
            throw std::runtime_error ("expected [ after the name of " + t.name);
        std::size_t count = 1;
        for (std::string w = next ("]"); w != "]"; w = next ("]"))
        {
            t.shape.push_back (parseU32 (w));
            count *= t.shape.back();
        }
        const std::string first = next ("tensor data");
        if (first == "fill")
        {
            t.data.assign (count, parseFloat (next ("fill value")));
        }
        else if (first == "file")
        {
            t.data = readRawFloats (next ("file name"), count, t.name);
        }
        else
        {
            t.data.reserve (count);
            t.data.push_back (parseFloat (first));
            while (t.data.size() < count)
                t.data.push_back (parseFloat (next ("tensor value")));
        }
        return t;
    }

    std::vector<float> readRawFloats (const std::string& path, std::size_t count, const std::string& name) const
    {
        const std::string full = (path.empty() || path[0] == '/') ? path : folder + path;
        std::ifstream in (full, std::ios::binary);
        if (! in)
            throw std::runtime_error ("cannot read " + full);
        std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        if (bytes.size() != 4 * count)
            throw std::runtime_error (full + " does not hold exactly the elements of " + name);
        std::vector<float> values (count);
        for (std::size_t j = 0; j < count; ++j)
        { // little-endian words
            std::uint32_t w = 0;
            for (int k = 0; k < 4; ++k)
                w |= static_cast<std::uint32_t> (static_cast<unsigned char> (bytes[4 * j + k])) << (8 * k);
            std::memcpy (&values[j], &w, 4);
        }
        return values;
    }

    std::vector<std::string> tokens;
    std::size_t pos = 0;
    std::string folder;
};

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: tsnw_write DESCRIPTION.txt OUTPUT.tsnw\n";
        return 2;
    }
    try
    {
        std::ifstream in (argv[1]);
        if (! in)
            throw std::runtime_error (std::string ("cannot read ") + argv[1]);
        std::stringstream text;
        text << in.rdbuf();
        const std::string descPath = argv[1];
        const auto slash = descPath.find_last_of ('/');
        const std::string folder = slash == std::string::npos ? std::string() : descPath.substr (0, slash + 1);

        tsr::RecordOrder order;
        const tsr::BlobContents contents = Description (text.str(), folder).parse (order);
        const std::vector<std::uint8_t> blob = tsr::writeBlob (contents, order);

        std::ofstream out (argv[2], std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (blob.data()), static_cast<std::streamsize> (blob.size()));
        out.close();
        if (! out)
            throw std::runtime_error (std::string ("cannot write ") + argv[2]);
        std::cout << "wrote " << contents.tensors.size() << " tensors, " << blob.size() << " bytes to " << argv[2]
                  << "\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "tsnw_write: " << e.what() << "\n";
        return 1;
    }
}
