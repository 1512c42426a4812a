#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PAMRIX_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PAMRIX_SANITIZER_ALLOCATOR 1
#endif
#endif

#if !defined(PAMRIX_SANITIZER_ALLOCATOR)
#include <malloc.h>
#endif

namespace {
struct ThreadCounts {
    bool counting = false;
    size_t allocations = 0;
    int64_t blocks = 0;
    int64_t bytes = 0;
};
thread_local ThreadCounts t_counts;
} // namespace

#if !defined(PAMRIX_SANITIZER_ALLOCATOR)

namespace {
void* countedNew(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    if (t_counts.counting) {
        ++t_counts.allocations;
        ++t_counts.blocks;
        t_counts.bytes += static_cast<int64_t>(malloc_usable_size(p));
    }
    return p;
}
void countedDelete(void* p) noexcept {
    if (p == nullptr) return;
    if (t_counts.counting) {
        --t_counts.blocks;
        t_counts.bytes -= static_cast<int64_t>(malloc_usable_size(p));
    }
    std::free(p);
}
} // namespace

void* operator new(size_t size) { return countedNew(size); }
void* operator new[](size_t size) { return countedNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { countedDelete(p); }
void operator delete(void* p, size_t) noexcept { countedDelete(p); }
void operator delete[](void* p) noexcept { countedDelete(p); }
void operator delete[](void* p, size_t) noexcept { countedDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedDelete(p); }

#endif

namespace pamrix_test {

AllocationCounter::AllocationCounter()
    : _allocations(t_counts.allocations), _blocks(t_counts.blocks), _bytes(t_counts.bytes),
      _wasCounting(t_counts.counting) {
    t_counts.counting = true;
}

AllocationCounter::~AllocationCounter() { t_counts.counting = _wasCounting; }

bool AllocationCounter::available() {
#if defined(PAMRIX_SANITIZER_ALLOCATOR)
    return false;
#else
    return true;
#endif
}

size_t AllocationCounter::allocations() const { return t_counts.allocations - _allocations; }
int64_t AllocationCounter::liveBlocks() const { return t_counts.blocks - _blocks; }
int64_t AllocationCounter::liveBytes() const { return t_counts.bytes - _bytes; }

} // namespace pamrix_test
