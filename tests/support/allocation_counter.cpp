/*
 * Replaces the global operator new and delete so that they pass through countedNew and
 * countedDelete, which keep running totals for the calling thread. An AllocationCounter notes
 * those totals when it is built and reports differences from them, so counters can nest. With
 * allocation faults compiled in, countedNew first asks failThisAllocation, which compares the call
 * stack with the code ranges collected by start() and picks the allocation that throws. Counting
 * and fault state are thread-local, while the module list is shared by the whole process.
 */
#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

#if defined(PAMRIX_ALLOCATION_FAULTS)
// The operators are replaced whatever the allocator below them.
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PAMRIX_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PAMRIX_SANITIZER_ALLOCATOR 1
#endif
#endif

#if !defined(PAMRIX_SANITIZER_ALLOCATOR)
#include <malloc.h>
#endif
#if defined(PAMRIX_ALLOCATION_FAULTS)
#include <execinfo.h>
#include <link.h>

#include <cstring>
#include <vector>
#endif

namespace {
// Running totals that are not reset between counters. Blocks and bytes are signed because a block
// allocated before counting began may be freed during it: one such free takes blocks from 0 to -1.
struct ThreadCounts {
    bool counting = false;
    size_t allocations = 0;
    int64_t blocks = 0;
    int64_t bytes = 0;
};
thread_local ThreadCounts t_counts;

struct ThreadFaults {
    bool counting = false;
    bool paused = false;
    bool inside = false; // deciding about one allocation
    size_t counted = 0;
    // One-based position of the allocation to fail; 0 counts without failing.
    size_t nth = 0;
    bool fired = false;
};
thread_local ThreadFaults t_faults;

#if defined(PAMRIX_ALLOCATION_FAULTS)
// The code ranges of the loaded modules, and whether each is the
// executable's or a runtime library's (the others are the GL driver's).
struct ModuleRange {
    uintptr_t begin, end;
    bool own;
};
std::vector<ModuleRange>* g_modules = nullptr;

// Callback for dl_iterate_phdr; returning 0 keeps the iteration going to the next module.
int addModule(dl_phdr_info* info, size_t, void* data) {
    auto* ranges = static_cast<std::vector<ModuleRange>*>(data);
    static const char* const runtime[] = {"libstdc++", "libc.so", "libgcc_s", "libasan",
                                          "libubsan",  "libm.so", "ld-linux"};
    const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    bool own = name[0] == '\0'; // the executable
    for (const char* r : runtime) own = own || std::strstr(name, r) != nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        // Return addresses point into code, so loaded segments without the execute flag are
        // skipped.
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
        // Segment addresses are relative to the load address: a module loaded at 0x700000 with a
        // segment at 0x1000 of size 0x2000 covers 0x701000 up to, but not including, 0x703000.
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        ranges->push_back({begin, begin + ph.p_memsz, own});
    }
    return 0;
}

// Whether a frame on the stack lies outside the executable and the
// runtime libraries: in the GL driver, or in code it generated.
bool driverOnStack() {
    void* frames[96];
    const int n = backtrace(frames, 96);
    for (int i = 0; i < n; ++i) {
        const auto address = reinterpret_cast<uintptr_t>(frames[i]);
        // An address in no recorded range stays false, so run-time generated code, or a module
        // loaded after start(), is treated as the driver's.
        bool own = false;
        for (const ModuleRange& m : *g_modules)
            if (address >= m.begin && address < m.end) own = m.own;
        if (!own) return true;
    }
    return false;
}

// Counts an allocation of the executable's own code; true when it is the
// one to fail.
bool failThisAllocation() {
    ThreadFaults& f = t_faults;
    if (!f.counting || f.paused || f.inside) return false;
    // Walking the stack may itself allocate. The flag makes such a nested call return early
    // instead of recursing or being counted.
    f.inside = true;
    const bool own = !driverOnStack();
    f.inside = false;
    if (!own) return false;
    ++f.counted;
    // The count keeps rising after the hit, so one start() fails at most one allocation: with nth
    // 3, the third throws and the fourth goes through.
    if (f.nth != 0 && f.counted == f.nth) {
        f.fired = true;
        return true;
    }
    return false;
}
#else
[[maybe_unused]] bool failThisAllocation() { return false; }
#endif
} // namespace

#if !defined(PAMRIX_SANITIZER_ALLOCATOR)

namespace {
// The fault check comes before malloc, so an injected failure takes no memory and leaves the
// thread's totals unchanged.
void* countedNew(size_t size) {
    if (failThisAllocation()) throw std::bad_alloc();
    // malloc(0) may return null, which would be mistaken for exhaustion below; operator new must
    // return a real pointer even for size 0.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    if (t_counts.counting) {
        ++t_counts.allocations;
        ++t_counts.blocks;
        // Uses the block's usable size, not the requested one, because countedDelete can ask for
        // the same figure again: a 20-byte request rounded up to 24 adds 24 and later subtracts
        // 24.
        t_counts.bytes += static_cast<int64_t>(malloc_usable_size(p));
    }
    return p;
}
void countedDelete(void* p) noexcept {
    if (p == nullptr) return;
    if (t_counts.counting) {
        --t_counts.blocks;
        // The size has to be read before free, after which p is no longer valid.
        t_counts.bytes -= static_cast<int64_t>(malloc_usable_size(p));
    }
    std::free(p);
}
} // namespace

void* operator new(size_t size) { return countedNew(size); }
void* operator new[](size_t size) { return countedNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    // An injected fault arrives here as an exception too, and turns into the null that nothrow
    // callers check for.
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

// The totals are copied before counting is switched on. If an outer counter starts at 0 and an
// inner one at 5, two further allocations read as 7 and 2.
AllocationCounter::AllocationCounter()
    : _allocations(t_counts.allocations), _blocks(t_counts.blocks), _bytes(t_counts.bytes),
      _wasCounting(t_counts.counting) {
    t_counts.counting = true;
}

// Restores the earlier state instead of switching off, so an inner counter's end leaves an outer
// one running. Nested counters must end in reverse order, on the thread that made them.
AllocationCounter::~AllocationCounter() { t_counts.counting = _wasCounting; }

bool AllocationCounter::available() {
#if defined(PAMRIX_SANITIZER_ALLOCATOR)
    return false;
#else
    return true;
#endif
}

namespace allocation_faults {
void start(size_t nth) {
#if defined(PAMRIX_ALLOCATION_FAULTS)
    // backtrace loads its unwinder on first use: not during a count.
    void* frame[1];
    static const int warmed = backtrace(frame, 1);
    static_cast<void>(warmed);
    // Modules loaded since the last start are known from now on.
    static std::vector<ModuleRange> modules;
    modules.clear();
    dl_iterate_phdr(addModule, &modules);
    g_modules = &modules;
#endif
    // Reset after the module list is built, so the list's own allocations do not use up positions
    // before nth.
    t_faults = ThreadFaults{};
    t_faults.nth = nth;
    t_faults.counting = true;
}
// The count and the fired flag stay readable until the next start().
void stop() { t_faults.counting = false; }
void setPaused(bool paused) { t_faults.paused = paused; }
size_t counted() { return t_faults.counted; }
bool fired() { return t_faults.fired; }
} // namespace allocation_faults

size_t AllocationCounter::allocations() const { return t_counts.allocations - _allocations; }
int64_t AllocationCounter::liveBlocks() const { return t_counts.blocks - _blocks; }
int64_t AllocationCounter::liveBytes() const { return t_counts.bytes - _bytes; }

} // namespace pamrix_test
