/*
 * Routes the global operator new and pugixml's allocator through one malloc wrapper that can be
 * told to return null at a chosen call. The throwing forms turn that null into std::bad_alloc,
 * while the nothrow forms and pugixml receive the null itself. The count and the settings are
 * thread-local, so arming one thread leaves the allocations of the others alone.
 */
#include "allocation_failure.h"

#include <stdlib.h>

#include <new>
#include <pugixml.hpp>

namespace {

thread_local long t_failAt = 0;
thread_local bool t_persistent = false;
thread_local long t_count = 0;

bool ShouldFail() {
    if (t_failAt == 0) return false;
    long count = ++t_count;
    // With t_failAt at 3, calls 1 and 2 succeed and call 3 fails; call 4 fails only when
    // t_persistent is set.
    return count == t_failAt || (t_persistent && count > t_failAt);
}

void* Allocate(size_t size) {
    if (ShouldFail()) return nullptr;
    // malloc(0) may return null, which the callers would take for a failure.
    return malloc(size ? size : 1);
}

void* AllocateOrThrow(size_t size) {
    void* block = Allocate(size);
    if (!block) throw std::bad_alloc();
    return block;
}

void* PugiAllocate(size_t size) { return Allocate(size); }

// pugixml takes its allocator once, before any document exists.
const bool kPugiHooked = (pugi::set_memory_management_functions(PugiAllocate, free), true);

}  // namespace

namespace mltest {

void FailAllocations(long n, bool persistent) {
    t_failAt = n;
    t_persistent = persistent;
    t_count = 0;
}

long AllocationsCounted() { return t_count; }

}  // namespace mltest

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }
