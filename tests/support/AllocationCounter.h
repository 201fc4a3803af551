#pragma once

namespace tsr::test
{
// Counts heap allocations made through the global operator new on the calling thread
// while an instance is alive. The test programs replace the global operator new and
// delete (AllocationCounter.cpp), so any std::vector growth, std::function capture or
// make_shared inside the measured code shows up here.
//
//     AllocationCounter counter;
//     engine.process (x);
//     EXPECT_EQ (counter.count(), 0);
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    // Allocations on this thread since construction.
    long count() const noexcept;

private:
    long startCount;
};
} // namespace tsr::test
