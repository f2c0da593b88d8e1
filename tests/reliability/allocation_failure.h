// Allocation failure on demand: this program replaces the global operator new and delete and
// pugixml's allocator, so every allocation the library makes can be made to fail.
#ifndef MULTILANG_ALLOCATION_FAILURE_H
#define MULTILANG_ALLOCATION_FAILURE_H

namespace mltest {

// On the calling thread only: the n-th allocation from now fails (n counts from 1), and with
// persistent every one after it too; n = 0 stops the failures.
void FailAllocations(long n, bool persistent);
// Allocations on the calling thread since the last FailAllocations.
long AllocationsCounted();

}  // namespace mltest

#endif
