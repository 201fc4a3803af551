#pragma once
// Counts calls of the global operator new (all forms) while counting is on.
// The replacement operators live in AllocationCounter.cpp and are linked into
// every test program that uses tests/support.
#include <cstddef>

namespace tsr::test {

class AllocationCounter {
public:
    AllocationCounter();  // starts counting from zero
    ~AllocationCounter(); // stops counting
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    size_t count() const;
};

} // namespace tsr::test
