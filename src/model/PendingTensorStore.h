#pragma once
// Temporary stand-in for the tensor store of the weight container parser, with
// the same lookups. It goes away as soon as the real store is in the tree.
#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tsr {

struct Tensor {
    std::vector<int32_t> shape;
    std::vector<float> data;
};

class TensorStore {
public:
    std::map<std::string, Tensor> tensors;
    std::string presetName;
    std::string magic;
    std::array<int32_t, 10> headerConstants{};
    std::string lastError;

    Tensor& find(const std::string& name) {
        auto it = tensors.find(name);
        if (it == tensors.end()) throw std::runtime_error("Tensor fehlt im Blob: " + name);
        return it->second;
    }
    const float* dataWithCount(const std::string& name, size_t n) {
        Tensor& t = find(name);
        if (t.data.size() != n) throw std::runtime_error("Tensor-Groesse falsch: " + name);
        return t.data.data();
    }
};

} // namespace tsr
