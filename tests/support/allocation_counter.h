// Counts the C++ heap allocations of the calling thread: how many were made
// and how many blocks and bytes are still live, from a counter's construction
// on. The counting operator new and delete replace the global ones in the
// executable that links allocation_counter.cpp (only one per executable).
// Under AddressSanitizer or ThreadSanitizer, which bring their own allocator,
// nothing is counted and available() is false, unless the executable is
// built with PAMRIX_ALLOCATION_FAULTS (the fault-injection tests), which
// replaces the operators under AddressSanitizer too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pamrix_test {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    static bool available();

    // Calls of operator new since construction.
    size_t allocations() const;
    // Blocks and bytes allocated minus those freed since construction.
    int64_t liveBlocks() const;
    int64_t liveBytes() const;

private:
    size_t _allocations;
    int64_t _blocks;
    int64_t _bytes;
    bool _wasCounting;
};

// Allocation faults: while armed on the calling thread, the n-th operator new
// made by the executable's own code (the library linked into it, directly or
// through the C++ runtime) throws std::bad_alloc, as an exhausted heap does.
// Allocations made by a GL driver module on the stack (its shader compiler)
// are neither counted nor failed: a driver has its own way of running out.
// Needs PAMRIX_ALLOCATION_FAULTS; counts nothing without it.
namespace allocation_faults {
// Starts counting (and, with nth > 0, arms the nth allocation to fail) on the
// calling thread; stop() ends it.
void start(size_t nth);
void stop();
// Pauses and resumes the count (the test's own code between library calls).
void setPaused(bool paused);
// Allocations counted since start(); whether the armed one has failed.
size_t counted();
bool fired();
} // namespace allocation_faults

} // namespace pamrix_test
