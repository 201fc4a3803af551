#pragma once
// The voice network engine: the parsed weight container and the network bound
// to it. loadBlob() is the whole load: parse, architecture check, binding. The
// per-hop frame step (level normalisation, silence handling, the engine's own
// STFT, control smoothing, band and bin gains) builds on model.forward().
#include <cstddef>
#include <string>

#include "model/TensorStore.h"
#include "model/TsnModel.h"

namespace tsr {

class TsnEngine {
public:
    // Parses the container and binds the network. On failure returns false,
    // replaces *error (when not null) with the first message, and leaves the
    // engine not loaded; the caller keeps the message as lastError. Runs on the
    // inference worker, never on the audio thread (it allocates).
    bool loadBlob(const void* data, std::size_t size, std::string* error);

    bool isLoaded() const { return loaded; }

    TensorStore store; // owns the tensors the model's layers point into
    TsnModel model;
    std::string lastError;
    bool loaded = false;
};

} // namespace tsr
