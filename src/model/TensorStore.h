#pragma once
// The parsed weight container: every tensor of a TSNW blob by name, plus its
// header fields. parseBlob() fills it from read-only bytes (the embedded blob);
// the binding step then looks tensors up with find() / dataWithCount().

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tsr
{

struct Tensor
{
    std::vector<std::int32_t> shape; // extents, outermost first
    std::vector<float> data;         // element count values, unscrambled
};

class TensorStore
{
public:
    // Parses a TSNW/TSNT container. On failure returns false and, when error is
    // not null, replaces *error with the message; *error is untouched on success.
    // A failed parse leaves an empty or partial store. The store keeps copies:
    // the bytes are not referenced afterwards. Never throws except for
    // std::bad_alloc.
    bool parseBlob (const void* data, std::size_t size, std::string* error);

    // Throws std::runtime_error "Tensor fehlt im Blob: <name>" when absent.
    Tensor& find (const std::string& name);
    const Tensor& find (const std::string& name) const;

    // The tensor's data, which must hold exactly n values; otherwise throws
    // std::runtime_error "Tensor-Groesse falsch: <name>". Shapes are not compared.
    const float* dataWithCount (const std::string& name, std::size_t n) const;

    std::map<std::string, Tensor> tensors;
    std::string presetName;
    std::string magic;                               // the four bytes as read
    std::array<std::int32_t, 10> headerConstants {}; // A0..A9 in blob order
    std::string lastError;                           // message of the last failed load
};

} // namespace tsr
