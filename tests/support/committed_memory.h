// The bytes committed in this process's address space, summed region by region. Counters such as
// PagefileUsage count what the process's host holds too, which under an emulator is the emulator's
// own memory and moves with every round; the regions are the Windows process's alone.
#ifndef MULTILANG_TEST_COMMITTED_MEMORY_H
#define MULTILANG_TEST_COMMITTED_MEMORY_H

#include <windows.h>

#include <stddef.h>

namespace mltest {

inline size_t CommittedBytes() {
    size_t committed = 0;
    MEMORY_BASIC_INFORMATION region;
    const char* address = nullptr;
    while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT) committed += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return committed;
}

}  // namespace mltest

#endif
