// Counts the C++ heap allocations of the calling thread: how many were made
// and how many blocks and bytes are still live, from a counter's construction
// on. The counting operator new and delete replace the global ones in the
// executable that links allocation_counter.cpp (only one per executable).
// Under AddressSanitizer or ThreadSanitizer, which bring their own allocator,
// nothing is counted and available() is false.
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

} // namespace pamrix_test
