/*
 * Replaces the global operator new and delete forms with versions backed by malloc and
 * aligned_alloc. While at least one AllocationCounter is alive on the calling thread, each
 * allocation bumps a thread-local total. A counter stores that total at construction and count()
 * returns the difference, so nested counters each see only what happened since they started. Every
 * delete form calls free.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// These are thread_local, so allocations made on other threads never reach a counter on this one.
thread_local long allocationsOnThisThread = 0;
thread_local int activeCounters = 0;

void* allocate (std::size_t size)
{
    if (activeCounters > 0)
        ++allocationsOnThisThread;
    // malloc(0) may return null, which the throwing operator new would report as bad_alloc; asking
    // for one byte avoids that.
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (activeCounters > 0)
        ++allocationsOnThisThread;
    const auto a = static_cast<std::size_t> (alignment);
    // aligned_alloc requires the size to be a multiple of the alignment. For example, size 10 with
    // alignment 16 rounds to 16, and size 0 rounds to 0, which is replaced by one alignment unit.
    const std::size_t rounded = (size + a - 1) / a * a;
    return std::aligned_alloc (a, rounded == 0 ? a : rounded);
}
} // namespace

namespace tsr::test
{
// startCount is taken before activeCounters goes up, so count() starts at 0.
AllocationCounter::AllocationCounter() noexcept : startCount (allocationsOnThisThread) { ++activeCounters; }

// Once the last counter on a thread is gone, that thread's total stops growing.
AllocationCounter::~AllocationCounter() { --activeCounters; }

long AllocationCounter::count() const noexcept { return allocationsOnThisThread - startCount; }
} // namespace tsr::test

// The throwing forms turn a null result into std::bad_alloc, as operator new requires; the nothrow
// forms return the null.
void* operator new (std::size_t size)
{
    if (void* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (void* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (void* p = allocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    if (void* p = allocateAligned (size, alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment);
}

// free is correct for blocks from both malloc and aligned_alloc, so one body serves every sized,
// aligned and nothrow delete.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
