#include "model/TsnEngine.h"

namespace tsr {

bool TsnEngine::loadBlob(const void* data, std::size_t size, std::string* error) {
    // The parse replaces the tensors the model points into: unload first.
    loaded = false;
    model.unbind();
    loaded = store.parseBlob(data, size, error) && model.checkAndBind(store, error);
    return loaded;
}

} // namespace tsr
