// The DLL's own nothrow allocation functions. The run-time's versions call the throwing ones and
// would link its exception machinery, whose unwinder and emergency pool each keep a semaphore and
// memory past every FreeLibrary. The library asks only for these forms; the run-time's delete
// (free) releases them.
#include <stdlib.h>

#include <new>

#include "platform/win32/injection.h"

namespace {
void* Allocate(size_t size) noexcept {
    ml::platform::Injection* table = ml::platform::g_injection;
    if (table && table->failAllocation && table->failAllocation()) return nullptr;
    return malloc(size ? size : 1);
}
}  // namespace

void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }

void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
